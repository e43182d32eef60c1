/*
 * Hands pictures to a separate helper process for decoding and takes the finished pixels back
 * through shared memory. start spawns the helper with a socket as its link; the first message from
 * it must be a greeting, and after that send passes a picture descriptor with a fresh memfd, and
 * receive polls for the reply. A reply counts when it carries the id of the outstanding request
 * and passes check, which seals the memfd and wraps its pages as QImages. A message that breaks
 * these rules sets ended_, after which send fails and receive answers Gone. The images hold their
 * own mappings, so they outlive the request and the DecoderProcess.
 */
#include "platform/DecoderProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/DecoderWire.h"
#include "platform/SharedPixels.h"

extern char** environ;

namespace platform {
namespace {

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

// Compares the whole name before the equals sign, so LC_ALL=C passes while LC_ALLOW=1 does not. An
// entry without an equals sign counts as a name in full.
std::vector<std::string> helperEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(Passed.begin(), Passed.end(), name) != Passed.end()) env.push_back(text);
    }
    return env;
}

// The pointers lead into the strings of texts, so texts must stay alive and unchanged until the
// spawn is done. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

std::uint64_t pageSize() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }
// Rounds up to a multiple of the page size: with pages of 4096 bytes, 4096 stays 4096, 4097
// becomes 8192 and 0 stays 0.
std::uint64_t wholePages(std::uint64_t bytes) {
    const std::uint64_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

// What a QImage made on a mapping gives back when its last copy goes.
struct Mapping {
    void* address;
    std::size_t length;
};
// Takes over the Mapping made with new in check. The address is unregistered before munmap,
// because once unmapped it may be handed out again for something else.
void unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    unregisterSharedPixels(mapping->address);
    munmap(mapping->address, mapping->length);
    delete mapping;
}

// Helpers that were sent SIGKILL but not yet waited for, shared by all DecoderProcess objects. No
// lock guards the list, so start, reapEnded and the destructor belong on one thread.
std::vector<pid_t>& killedHelpers() {
    static std::vector<pid_t> pids;
    return pids;
}

}  // namespace

// Null means that no socket pair could be made or the spawn failed. A returned object has not
// heard from its helper yet: the greeting comes through receive as Ready.
std::unique_ptr<DecoderProcess> DecoderProcess::start(const std::string& program,
                                                      const std::vector<std::string>& args) {
    reapEnded();
    int ends[2];
    // SOCK_SEQPACKET keeps message borders, so one recvmsg takes exactly one message.
    // Close-on-exec keeps both ends out of other programs this process starts.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const int ours = ends[0];
    int theirs = ends[1];
    // Descriptor 3 is where the helper looks; one already there would be
    // given its place by the dup2 below, and then be lost.
    if (theirs == wire::HelperSocket) {
        // F_DUPFD_CLOEXEC takes the lowest free number from the given minimum up, here 4, so the
        // copy cannot land on 3 again.
        theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, wire::HelperSocket + 1);
        close(ends[1]);
    }
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = helperEnvironment();
    // Taken only now that both vectors are complete: a vector that grows may move its strings and
    // leave these pointers dangling.
    std::vector<char*> argv = pointers(argTexts);
    std::vector<char*> envp = pointers(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added. The dup2 must precede the
    // closefrom, which closes the socket's original number; the copy at HelperSocket has no
    // close-on-exec flag and so survives into the helper.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, wire::HelperSocket);
    posix_spawn_file_actions_addclosefrom_np(&actions, wire::HelperSocket + 1);
    // The saver ignores signals a locked show must outlive; the helper ends
    // on any, as a program does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores both signal sets.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // With a copy of the helper's end left open here, receive would not see the connection close
    // when the helper dies.
    close(theirs);
    if (failed != 0) {
        close(ours);
        return nullptr;
    }
    return std::unique_ptr<DecoderProcess>(new DecoderProcess(pid, ours));
}

// Does not wait for the helper to die: its pid goes on the list, and a later start or destructor
// collects it if this reapEnded comes too early. Until it is collected the pid cannot be given to
// another process, so the kill reaches the right one.
DecoderProcess::~DecoderProcess() {
    endRequest();
    close(socket_);
    kill(pid_, SIGKILL);
    killedHelpers().push_back(pid_);
    reapEnded();
}

void DecoderProcess::reapEnded() {
    std::erase_if(killedHelpers(), [](pid_t pid) {
        // WNOHANG gives 0 for a helper still on its way out, which stays listed for the next call.
        // ECHILD means there is no such child left to wait for, so the entry goes too.
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

// Can be called at any time, also twice. Empty boxes_ means that no request is outstanding, and
// receive relies on that. Closing the memfd does not disturb images already mapped from it.
void DecoderProcess::endRequest() {
    if (pixels_ >= 0) close(pixels_);
    pixels_ = -1;
    boxes_.clear();
    offsets_.clear();
    capacities_.clear();
}

// One request at a time: sending again before the answer is in drops the earlier request, and its
// late reply then has the wrong id and ends the helper. The picture descriptor stays the caller's
// to close; the helper gets a duplicate.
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
        // Whole pages, because the next image starts where this one ends and mmap takes only
        // page-aligned offsets. A screen of 1366 by 768 needs 4196352 bytes, which becomes 1025
        // pages of 4096, so the next offset is 4198400.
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
        // Does not block: a full socket buffer counts as a failed send. MSG_NOSIGNAL turns the
        // SIGPIPE of a dead helper into an error.
        sent = sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) {
        endRequest();
        return false;
    }
    // Set only after the message went out whole, so a failed send leaves no request for receive to
    // match.
    id_ = id;
    boxes_ = boxes;
    return true;
}

// Does not block either. With nothing waiting it returns a default Answer and changes nothing, so
// it can be called again later.
DecoderProcess::Answer DecoderProcess::receive() {
    if (ended_) return {Outcome::Gone, {}, {}};
    wire::Reply reply;
    iovec data{&reply, sizeof reply};
    // Room for one descriptor, which no answer brings; whatever comes is
    // closed at once.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    // Zero bytes mean the helper closed its end. The flags tell of a message longer than a Reply
    // or of more descriptors than there was room for.
    bool broken = got <= 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* c = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c != nullptr;
         c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The count can exceed one: on 64-bit Linux padding makes the buffer 24 bytes, and a
        // cmsg_len of 24 less a header of 16 leaves two descriptors to close.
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
        // The greeting arrived in the reply's buffer; it is copied out only when the message had
        // exactly its size.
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
    // Only Gone gives up the helper. After NotAPicture or NotDecodedHere it can take the next
    // request.
    if (answer.outcome == Outcome::Gone) ended_ = true;
    endRequest();
    return answer;
}

// Every size in the reply is the helper's word, so all images are checked before the first is
// mapped. Gone stands for a reply that breaks the rules, NotAPicture also for a mapping that fails
// on this side.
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
        // The empty test comes first, so no negative side reaches the unsigned casts. Even two
        // sides of 2147483647 times 4 stay below 2 to the 64th, so the product cannot wrap.
        const bool fits = !size.isEmpty() && size == QSize(fitted.width, fitted.height) &&
                          std::uint64_t{4} * static_cast<std::uint64_t>(size.width()) *
                                  static_cast<std::uint64_t>(size.height()) <=
                              capacities_[i];
        if (!formatKnown || !fits) return {Outcome::Gone, {}, {}};
    }
    // Frozen from here on: sealing against writes fails while any writable
    // mapping of the memfd is left, the helper's included.
    if (fcntl(pixels_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        // A helper that answers while it still has the pixels mapped for writing ends up here.
        return {Outcome::Gone, {}, {}};
    }
    Answer answer{Outcome::Picture, full, {}};
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const wire::Image& image = reply.images[i];
        // Rows are packed at 4 bytes a pixel: 100 by 50 gives rows of 400 bytes, 20000 in all,
        // mapped as 20480 with pages of 4096. This stays within the capacity, itself whole pages.
        const std::size_t row = 4 * static_cast<std::size_t>(image.width);
        const std::size_t length = wholePages(row * static_cast<std::size_t>(image.height));
        void* address =
            mmap(nullptr, length, PROT_READ, MAP_SHARED, pixels_, static_cast<off_t>(offsets_[i]));
        // Images already wrapped for earlier boxes are released with answer, each through unmap.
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
