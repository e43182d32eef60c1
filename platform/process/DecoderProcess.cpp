#include "DecoderProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Datagram.h"
#include "DecoderWire.h"
#include "SharedPixels.h"

extern char** environ;

namespace platform {
namespace {

// What the helper says of when the picture was taken, when it is a date.
std::string takenDate(const char (&told)[sizeof wire::Reply::taken]) {
    const std::string_view text(told, strnlen(told, sizeof told));
    return wire::wellFormedTaken(text) ? std::string(text) : std::string();
}

// Of the saver's environment, what the helper's fonts (fontconfig's
// configuration and caches, the user's own fonts), its locale and the
// sanitizers of a test build need. Nothing that names a display, a session
// bus or another program.
constexpr std::initializer_list<const char*> Passed = {
    "HOME",
    "LANG",
    "LANGUAGE",
    "LC_ALL",
    "LC_CTYPE",
    "XDG_CACHE_HOME",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_DATA_DIRS",
    "XDG_RUNTIME_DIR",
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "ASAN_OPTIONS",
    "UBSAN_OPTIONS",
    "LSAN_OPTIONS",
};

std::vector<std::string> helperEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(Passed.begin(), Passed.end(), name) != Passed.end()) env.push_back(text);
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

std::uint64_t pageSize() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }
std::uint64_t wholePages(std::uint64_t bytes) {
    const std::uint64_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

// What a QImage made on a mapping gives back when its last copy goes.
struct Mapping {
    void* address;
    std::size_t length;
};
void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    unregisterSharedPixels(mapping->address);
    munmap(mapping->address, mapping->length);
    delete mapping;
}

std::vector<pid_t>& killedHelpers() {
    static std::vector<pid_t> pids;
    return pids;
}

// The helpers that run. However the saver ends, none outlives it: each is
// killed by the kernel when the saver goes (PR_SET_PDEATHSIG), and by the
// saver itself as it exits.
std::vector<pid_t>& runningHelpers() {
    static std::vector<pid_t> pids;
    return pids;
}

void killRunningHelpers() {
    for (pid_t pid : runningHelpers()) kill(pid, SIGKILL);
}

void addRunning(pid_t pid) {
    // The list is made before the handler is set, so it is still there when
    // the handler runs.
    runningHelpers().push_back(pid);
    static const bool once = std::atexit(killRunningHelpers) == 0;
    (void)once;
}

// The descriptors of this process that a helper is started with, closed
// however the start ends; each lifted above the four it is given them as, so
// that handing one over never overwrites another.
struct Handed {
    Handed() = default;
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;
    ~Handed() {
        for (int fd : {input, null, errors, socket}) {
            if (fd >= 0) close(fd);
        }
    }
    // Standard input's pipe, whose other end `go` is closed once the
    // helper's namespaces are ready.
    int input = -1;
    int null = -1;
    // Standard error's pipe, whose other end this process reads.
    int errors = -1;
    int socket = -1;
};

int lifted(int fd) {
    if (fd < 0 || fd > wire::HelperSocket) return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, wire::HelperSocket + 1);
    close(fd);
    return high;
}

// Whether the kernel refused a helper namespaces of its own; from then on
// helpers are started without, and that was said once.
bool& namespacesRefused() {
    static bool refused = false;
    return refused;
}

void sayNoNamespaces(const char* step, int error) {
    namespacesRefused() = true;
    std::fprintf(stderr,
                 "%s: the decoding helpers run without a user and a PID namespace of their own "
                 "(%s: %s)\n",
                 program_invocation_short_name, step, std::strerror(error));
}

// The kernel's struct sigaction, for rt_sigaction made directly.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// A whole number written in decimal at `text`, or -1.
long decimalAt(const char* text, const char* end) {
    long value = -1;
    for (; text < end && *text >= '0' && *text <= '9'; ++text) {
        value = (value < 0 ? 0 : value * 10) + (*text - '0');
    }
    return value;
}

// This process's parent as /proc names it (the fourth field of
// /proc/self/stat, after the name in parentheses, which may hold any byte),
// or -1; system calls only, for the child of clone().
long procParent() {
    const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char stat[512];
    const long got = syscall(SYS_read, fd, stat, sizeof stat);
    syscall(SYS_close, fd);
    if (got <= 0) return -1;
    const char* end = stat + got;
    const char* close = nullptr;
    for (const char* c = stat; c < end; ++c) {
        if (*c == ')') close = c;
    }
    // ") S PPID ..."
    if (close == nullptr || end - close < 5) return -1;
    return decimalAt(close + 4, end);
}

// This process as /proc names it (which need not be what getpid() says,
// where /proc was mounted for another PID namespace), or -1.
long procSelf() {
    char link[32] = {};
    const ssize_t length = readlink("/proc/self", link, sizeof link - 1);
    return length > 0 ? decimalAt(link, link + length) : -1;
}

// In the child of clone(), up to execve: system calls only, made directly.
// The child is a copy of this process with one thread, whose locks (the
// heap's, the sanitizers') other threads may have held. What failed goes
// to `report`, the writing end of a pipe whose reading end `reportRead`
// only the saver holds once the child has closed its own copy.
[[noreturn]] void becomeHelper(const Handed& handed, const char* program, char* const* argv,
                               char* const* envp, int report, int reportRead, long saver) {
    // The helper dies with the saver, whatever it is doing then (in a PID
    // namespace of its own, where it is the first process, SIGKILL from
    // outside is the one signal it cannot ignore). Should the saver have
    // gone before that took hold, nobody reads `report` any more: the
    // child ends at once.
    syscall(SYS_close, reportRead);
    syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    pollfd reader{report, 0, 0};
    if (syscall(SYS_poll, &reader, 1, 0) != 0 && (reader.revents & POLLERR) != 0) {
        syscall(SYS_exit_group, 127);
    }
    // The pipe's reading end closes only with the saver's last thread, which
    // may still be on its way out when the one that started this child has
    // gone, and the child been handed to init before it asked for the
    // signal: the parent /proc names now is the saver itself, or the child
    // ends.
    if (saver > 0 && procParent() != saver) syscall(SYS_exit_group, 127);
    // A session of its own: no terminal, and no process group shared with
    // the saver (kill(0, ...) would reach the whole group, namespace or not).
    syscall(SYS_setsid);
    syscall(SYS_dup3, handed.input, STDIN_FILENO, 0);
    syscall(SYS_dup3, handed.null, STDOUT_FILENO, 0);
    syscall(SYS_dup3, handed.errors, STDERR_FILENO, 0);
    syscall(SYS_dup3, handed.socket, wire::HelperSocket, 0);
    // Closed by execve, after `report` is of no more use (one by one where
    // the kernel is older than close_range's flag).
    if (syscall(SYS_close_range, wire::HelperSocket + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = wire::HelperSocket + 1; fd < (1 << 16); ++fd) {
            syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // The saver ignores signals a locked show must outlive; the helper ends
    // on any, as a program does.
    const KernelAction byDefault{SIG_DFL, 0, nullptr, 0};
    for (int signal = 1; signal <= 64; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, sizeof byDefault.mask);
        }
    }
    const std::uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    syscall(SYS_execve, program, argv, envp);
    const int error = errno;
    syscall(SYS_write, report, &error, sizeof error);
    syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

bool writeProcFile(pid_t pid, const char* name, const std::string& text) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// The helper's user and group, in its user namespace, are the saver's: it
// reads files as the user does (which it could not with none), and as the
// exec that started it came before them, it holds no capability there.
bool mapIds(pid_t pid) {
    const std::string user = std::to_string(geteuid()), group = std::to_string(getegid());
    return writeProcFile(pid, "uid_map", user + " " + user + " 1\n") &&
           writeProcFile(pid, "setgroups", "deny") &&
           writeProcFile(pid, "gid_map", group + " " + group + " 1\n");
}

enum class Spawned { Started, NotStarted, NoNamespaces };

// Starts the helper, in a user and a PID namespace of its own when
// `namespaces` (its standard input stays open until its ids are mapped).
Spawned spawn(bool namespaces, const Handed& handed, const char* program, char* const* argv,
              char* const* envp, pid_t& pid) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return Spawned::NotStarted;
    report[1] = lifted(report[1]);
    const long saver = procSelf();
    // No signal of this process's handlers may run in the child before it
    // has put them back to their defaults.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    // Like vfork, this thread waits until the child has run execve or ended.
    const unsigned long flags =
        (namespaces ? CLONE_NEWUSER | CLONE_NEWPID : 0UL) | CLONE_VFORK | SIGCHLD;
    const long child = syscall(SYS_clone, flags, nullptr, nullptr, nullptr, 0);
    if (child == 0) becomeHelper(handed, program, argv, envp, report[1], report[0], saver);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    int execError = 0;
    ssize_t reported = 0;
    do {
        reported = child > 0 ? read(report[0], &execError, sizeof execError) : 0;
    } while (reported < 0 && errno == EINTR);
    const bool execFailed = reported == static_cast<ssize_t>(sizeof execError);
    close(report[0]);
    if (child < 0) {
        // Out of processes or memory: a helper without namespaces would be
        // none the likelier.
        if (!namespaces || cloneError == EAGAIN || cloneError == ENOMEM) {
            return Spawned::NotStarted;
        }
        sayNoNamespaces("clone", cloneError);
        return Spawned::NoNamespaces;
    }
    pid = static_cast<pid_t>(child);
    if (execFailed) {
        waitpid(pid, nullptr, 0);
        return Spawned::NotStarted;
    }
    if (namespaces && !mapIds(pid)) {
        const int error = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        sayNoNamespaces("mapping its user", error);
        return Spawned::NoNamespaces;
    }
    return Spawned::Started;
}

// What passes on of the helper's standard error: text as it is, anything a
// terminal would take for a command written out.
std::string escaped(const char* bytes, std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t') {
            text += static_cast<char>(byte);
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            text += code;
        }
    }
    return text;
}

}  // namespace

std::unique_ptr<DecoderProcess> DecoderProcess::start(const std::string& program,
                                                      const std::vector<std::string>& args) {
    reapEnded();
    Handed handed;
    int ends[2], input[2], errors[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const int ours = ends[0];
    handed.socket = lifted(ends[1]);
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(ours);
        return nullptr;
    }
    const int go = input[1];
    handed.input = lifted(input[0]);
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(ours);
        close(go);
        return nullptr;
    }
    const int theirErrors = errors[0];
    handed.errors = lifted(errors[1]);
    handed.null = lifted(open("/dev/null", O_WRONLY | O_CLOEXEC));
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = helperEnvironment();
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);

    pid_t pid = -1;
    bool started = false;
    if (handed.socket >= 0 && handed.input >= 0 && handed.errors >= 0 && handed.null >= 0) {
        const Spawned spawned = namespacesRefused() ? Spawned::NoNamespaces
                                                    : spawn(true, handed, program.c_str(),
                                                            argv.data(), envp.data(), pid);
        started = spawned == Spawned::Started || (spawned == Spawned::NoNamespaces &&
                                                  spawn(false, handed, program.c_str(), argv.data(),
                                                        envp.data(), pid) == Spawned::Started);
    }
    // From here on the helper reads its files as the user's.
    close(go);
    if (!started) {
        close(ours);
        close(theirErrors);
        return nullptr;
    }
    fcntl(theirErrors, F_SETFL, O_NONBLOCK);
    addRunning(pid);
    return std::unique_ptr<DecoderProcess>(new DecoderProcess(pid, ours, theirErrors));
}

DecoderProcess::~DecoderProcess() {
    endRequest();
    // What it said last, as it crashed, say.
    passOnErrors();
    close(errors_);
    close(socket_);
    kill(pid_, SIGKILL);
    std::erase(runningHelpers(), pid_);
    killedHelpers().push_back(pid_);
    reapEnded();
}

void DecoderProcess::reapEnded() {
    std::erase_if(killedHelpers(), [](pid_t pid) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

bool DecoderProcess::passOnErrors() {
    char bytes[ErrorShare];
    while (errorsLeft_ > 0) {
        const ssize_t got = read(errors_, bytes, std::min(sizeof bytes, errorsLeft_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) return false;
        errorsLeft_ -= static_cast<std::size_t>(got);
        const std::string text = escaped(bytes, static_cast<std::size_t>(got));
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
    }
    return false;
}

void DecoderProcess::endRequest() {
    if (pixels_ >= 0) close(pixels_);
    pixels_ = -1;
    boxes_.clear();
    offsets_.clear();
    capacities_.clear();
}

bool DecoderProcess::send(std::uint64_t id, int picture, const std::vector<FitScreen>& boxes) {
    endRequest();
    if (ended_ || boxes.empty() || boxes.size() > wire::MaxBoxes) return false;
    wire::Request request;
    request.id = id;
    request.count = static_cast<std::uint32_t>(boxes.size());
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const FitScreen& box = boxes[i];
        if (!box.sane()) return false;
        const bool own = !box.fits();
        // No fitted picture is larger than the whole screen.
        const DeviceRect screen = screenDevicePixels(box);
        const std::uint64_t capacity =
            wholePages(own ? wire::MaxImageBytes
                           : std::uint64_t{4} * static_cast<std::uint64_t>(screen.width) *
                                 static_cast<std::uint64_t>(screen.height));
        request.boxes[i] = {
            own ? 0 : box.width, own ? 0 : box.height, box.twipsPerPixel, box.ratio, end, capacity};
        offsets_.push_back(end);
        capacities_.push_back(capacity);
        end += capacity;
    }
    // The saver makes the memfd and fixes its size for good: the helper can
    // make no file, and no mapping here can lose its pages to a shrink.
    pixels_ = memfd_create("kova-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (pixels_ < 0 || ftruncate(pixels_, static_cast<off_t>(end)) != 0 ||
        fcntl(pixels_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        endRequest();
        return false;
    }
    iovec data{&request, sizeof request};
    const int fds[wire::RequestDescriptors] = {picture, pixels_};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t sent = 0;
    do {
        sent = sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) {
        endRequest();
        return false;
    }
    id_ = id;
    boxes_ = boxes;
    errorsLeft_ = ErrorShare;
    return true;
}

DecoderProcess::Answer DecoderProcess::receive() {
    if (ended_) return {Outcome::Gone, {}, {}};
    wire::Reply reply;
    // Room for one descriptor, which no answer brings; whatever comes is
    // closed at once.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    const ssize_t got =
        wire::receiveDatagram(socket_, &reply, sizeof reply, control, sizeof control,
                              MSG_DONTWAIT | MSG_CMSG_CLOEXEC, message);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    bool broken = got <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* c = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c != nullptr;
         c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            close(fd);
        }
        broken = true;
    }
    if (!broken && !greeted_) {
        wire::Hello hello;
        const bool said = static_cast<std::size_t>(got) == sizeof hello;
        if (said) std::memcpy(static_cast<void*>(&hello), &reply, sizeof hello);
        if (!said || hello.magic != wire::HelloMagic) {
            ended_ = true;
            return {Outcome::Gone, {}, {}};
        }
        greeted_ = true;
        filtered_ = hello.filtered == 1;
        return {Outcome::Ready, {}, {}};
    }
    broken = broken || static_cast<std::size_t>(got) != sizeof reply;
    if (broken || reply.magic != wire::ReplyMagic || reply.id != id_ || boxes_.empty()) {
        ended_ = true;
        endRequest();
        return {Outcome::Gone, {}, {}};
    }
    Answer answer = check(reply);
    if (answer.outcome == Outcome::Gone) ended_ = true;
    endRequest();
    return answer;
}

DecoderProcess::Answer DecoderProcess::check(const wire::Reply& reply) {
    if (reply.status == static_cast<std::uint32_t>(wire::Status::NotAPicture)) {
        return {Outcome::NotAPicture, {}, {}};
    }
    if (reply.status == static_cast<std::uint32_t>(wire::Status::NotDecodedHere)) {
        return {Outcome::NotDecodedHere, {}, {}};
    }
    const QSize full(reply.fullWidth, reply.fullHeight);
    if (reply.status != static_cast<std::uint32_t>(wire::Status::Picture) || full.isEmpty() ||
        reply.count != boxes_.size()) {
        return {Outcome::Gone, {}, {}};
    }
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const wire::Image& image = reply.images[i];
        const QSize size(image.width, image.height);
        const bool formatKnown =
            image.format == static_cast<std::uint32_t>(wire::Format::Rgb32) ||
            image.format == static_cast<std::uint32_t>(wire::Format::Argb32Premultiplied);
        // Exactly the size it is shown at: the saver never scales a picture
        // again.
        const DeviceRect fitted = fitPicture(full.width(), full.height(), boxes_[i]);
        const bool fits = !size.isEmpty() && size == QSize(fitted.width, fitted.height) &&
                          std::uint64_t{4} * static_cast<std::uint64_t>(size.width()) *
                                  static_cast<std::uint64_t>(size.height()) <=
                              capacities_[i];
        if (!formatKnown || !fits) return {Outcome::Gone, {}, {}};
    }
    // Frozen from here on: sealing against writes fails while any writable
    // mapping of the memfd is left, the helper's included.
    if (fcntl(pixels_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        return {Outcome::Gone, {}, {}};
    }
    Answer answer{Outcome::Picture, full, {}, takenDate(reply.taken)};
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const wire::Image& image = reply.images[i];
        const std::size_t row = 4 * static_cast<std::size_t>(image.width);
        const std::size_t length = wholePages(row * static_cast<std::size_t>(image.height));
        void* address =
            mmap(nullptr, length, PROT_READ, MAP_SHARED, pixels_, static_cast<off_t>(offsets_[i]));
        if (address == MAP_FAILED) return {Outcome::NotAPicture, {}, {}};
        const QImage::Format format =
            image.format == static_cast<std::uint32_t>(wire::Format::Rgb32)
                ? QImage::Format_RGB32
                : QImage::Format_ARGB32_Premultiplied;
        // Read-only pixels: whatever would change them gets a copy of its own.
        auto* mapping = new Mapping{address, length};
        // The X server may read them from the memfd: this process need not.
        registerSharedPixels(address, length, pixels_, offsets_[i]);
        QImage wrapped(static_cast<const uchar*>(address), image.width, image.height,
                       static_cast<qsizetype>(row), format, unmap, mapping);
        if (wrapped.isNull()) {
            // Qt made no image, so it never gives the mapping back.
            unmap(mapping);
            return {Outcome::NotAPicture, {}, {}};
        }
        answer.images.push_back(std::move(wrapped));
    }
    return answer;
}

}  // namespace platform
