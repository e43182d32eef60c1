// What the real kova-decoder and kova-decoder-all are shut off from, seen
// from outside them as the saver starts them (this test stands in for the
// saver, their parent): their limits and namespaces, read from /proc, and
// what code running inside one could still get the kernel to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CallInside.h"
#include "DecoderProcess.h"
#include "DecoderWire.h"
#include "Files.h"
#include "PictureFiles.h"

namespace {

using Outcome = platform::DecoderProcess::Outcome;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

std::string procPath(pid_t pid, const std::string& what) {
    return "/proc/" + std::to_string(pid) + "/" + what;
}

// The line of `text` that starts with `key`, less the key and the blanks
// after it.
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const auto value = line.find_first_not_of(" \t", key.size());
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// The soft and hard limits that /proc/PID/limits gives for `name`
// ("Max file size"), as it writes them.
std::string limitOf(pid_t pid, const std::string& name) {
    std::istringstream fields(valueOf(fixtures::readFile(procPath(pid, "limits")), name));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
}

std::string linkOf(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// Whether this kernel lets this process make a user and a PID namespace.
bool namespacesAllowed() {
    const long child =
        syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (child == 0) syscall(SYS_exit_group, 0);
    if (child < 0) return false;
    waitpid(static_cast<pid_t>(child), nullptr, 0);
    return true;
}

// A helper as the saver starts it, once it has said it is ready; null when
// it does not.
std::unique_ptr<platform::DecoderProcess> started(const char* program) {
    auto helper = platform::DecoderProcess::start(program, {});
    if (!helper) return nullptr;
    pollfd readable{helper->socket(), POLLIN, 0};
    if (poll(&readable, 1, 20000) != 1 || helper->receive().outcome != Outcome::Ready) {
        return nullptr;
    }
    return helper;
}

Outcome decodes(platform::DecoderProcess& helper, int fd) {
    if (!helper.send(1, fd, {platform::FitScreen{20, 20}})) return Outcome::Gone;
    pollfd readable{helper.socket(), POLLIN, 0};
    return poll(&readable, 1, 20000) == 1 ? helper.receive().outcome : Outcome::Waiting;
}

class Confinement : public ::testing::TestWithParam<const char*> {
  protected:
    QTemporaryDir dir;
};

TEST_P(Confinement, TheHelperRunsAloneInNamespacesOfItsOwnWithinItsLimits) {
    auto helper = started(GetParam());
    ASSERT_TRUE(helper);
    const pid_t pid = helper->pid();
    const std::string status = fixtures::readFile(procPath(pid, "status"));
    EXPECT_EQ(valueOf(status, "NoNewPrivs:"), "1");
    EXPECT_EQ(valueOf(status, "Seccomp:"), "2");
    EXPECT_TRUE(helper->filtered());

    EXPECT_EQ(limitOf(pid, "Max file size"), "0 0") << "it may write a file";
    EXPECT_EQ(limitOf(pid, "Max core file size"), "0 0");
    EXPECT_EQ(limitOf(pid, "Max locked memory"), "0 0");
    EXPECT_EQ(limitOf(pid, "Max msgqueue size"), "0 0");
    std::istringstream files(limitOf(pid, "Max open files"));
    long softFiles = 0;
    files >> softFiles;
    EXPECT_GT(softFiles, 0);
    EXPECT_LE(softFiles, 64);
    // AddressSanitizer reserves terabytes up front: a test build's helper
    // has no such limit.
    if (!Sanitized) {
        std::istringstream space(limitOf(pid, "Max address space"));
        unsigned long long soft = 0, hard = 0;
        ASSERT_TRUE(space >> soft >> hard) << "no limit on its address space";
        EXPECT_EQ(soft, hard);
        EXPECT_LE(soft, 2ULL << 30);
    }

    // A session of its own, its standard error a pipe this process reads.
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(linkOf(procPath(pid, "fd/1")), "/dev/null");
    EXPECT_EQ(linkOf(procPath(pid, "fd/2")).rfind("pipe:", 0), 0u);
    EXPECT_EQ(linkOf(procPath(pid, "fd/3")).rfind("socket:", 0), 0u);

    if (!namespacesAllowed()) GTEST_SKIP() << "this kernel gives no namespaces to be had";
    // The first process of its PID namespace, with nothing else in it.
    std::istringstream ids(valueOf(status, "NSpid:"));
    std::vector<pid_t> nspid;
    for (pid_t id = 0; ids >> id;) nspid.push_back(id);
    EXPECT_EQ(nspid, (std::vector<pid_t>{pid, 1}));
    const std::string ownNamespace = linkOf(procPath(pid, "ns/pid"));
    EXPECT_NE(ownNamespace, linkOf("/proc/self/ns/pid"));
    EXPECT_NE(linkOf(procPath(pid, "ns/user")), linkOf("/proc/self/ns/user"));
    int inIt = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        if (linkOf(entry.path().string() + "/ns/pid") == ownNamespace) ++inIt;
    }
    EXPECT_EQ(inIt, 1) << "other processes share its PID namespace";
    // Its user and group are the user's, so it reads files as the user's,
    // and it holds no capability even there.
    const std::string user = std::to_string(geteuid()), group = std::to_string(getegid());
    std::istringstream uidMap(fixtures::readFile(procPath(pid, "uid_map"))),
        gidMap(fixtures::readFile(procPath(pid, "gid_map")));
    std::string inside, outside, count;
    uidMap >> inside >> outside >> count;
    EXPECT_EQ(inside + " " + outside + " " + count, user + " " + user + " 1");
    gidMap >> inside >> outside >> count;
    EXPECT_EQ(inside + " " + outside + " " + count, group + " " + group + " 1");
    EXPECT_EQ(valueOf(status, "CapEff:"), "0000000000000000");
    EXPECT_EQ(valueOf(status, "CapPrm:"), "0000000000000000");

    const std::string png = dir.path().toStdString() + "/a.png";
    fixtures::writeFile(png, fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    const int fd = open(png.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(decodes(*helper, fd), Outcome::Picture) << "it no longer decodes";
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Helpers, Confinement, ::testing::Values(KOVA_DECODER, KOVA_DECODER_ALL),
                         [](const auto& helper) {
                             return std::string(helper.param) == KOVA_DECODER ? "light" : "full";
                         });

template <class T>
std::string bytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(ConfinedHelper, CodeInsideItCanReachNoOtherProcessNorAnyFileButItsStandardError) {
    if (!fixtures::CanCallInside) GTEST_SKIP() << "no calls made inside a process here";
    auto helper = started(KOVA_DECODER);
    ASSERT_TRUE(helper);
    QTemporaryDir dir;
    const std::string made = dir.path().toStdString() + "/made-by-the-helper";
    using fixtures::TextArgument;
    using Args = std::vector<unsigned long long>;
    // This process is the helper's parent, as the saver is: the one to go
    // after. Signals are only asked after (0), and every address handed to
    // the kernel is none, so that a call let through harms nobody.
    const auto self = static_cast<unsigned long long>(getpid());
    const auto ull = [](long long value) { return static_cast<unsigned long long>(value); };
    const f_owner_ex owner{F_OWNER_PID, getpid()};
    const flock lock{F_RDLCK, SEEK_SET, 0, 0, 0};
    siginfo_t queued{};
    queued.si_code = SI_QUEUE;
    const iovec nowhere{reinterpret_cast<void*>(0x1000), 16};
    const int on = 1;
    constexpr auto socket = static_cast<unsigned long long>(platform::wire::HelperSocket);
    enum Answer { Refused, Allowed };
    const struct Case {
        const char* name;
        long call;
        Args args;
        std::string text;
        Answer answer;
    } cases[] = {
        // Its descriptors' owners and signals: SIGIO, or any signal, to the
        // saver when it writes to the socket.
        {"fcntl F_SETOWN", SYS_fcntl, {socket, F_SETOWN, self}, {}, Refused},
        {"fcntl F_SETOWN_EX",
         SYS_fcntl,
         {socket, F_SETOWN_EX, TextArgument},
         bytesOf(owner),
         Refused},
        {"fcntl F_SETSIG", SYS_fcntl, {socket, F_SETSIG, SIGKILL}, {}, Refused},
        {"fcntl F_SETFL O_ASYNC", SYS_fcntl, {socket, F_SETFL, O_RDWR | O_ASYNC}, {}, Refused},
        {"fcntl F_SETFL O_APPEND", SYS_fcntl, {1, F_SETFL, O_WRONLY | O_APPEND}, {}, Refused},
        {"fcntl F_SETLEASE", SYS_fcntl, {0, F_SETLEASE, F_RDLCK}, {}, Refused},
        {"fcntl F_NOTIFY", SYS_fcntl, {0, F_NOTIFY, DN_MODIFY}, {}, Refused},
        {"fcntl F_SETLK", SYS_fcntl, {0, F_SETLK, TextArgument}, bytesOf(lock), Refused},
        {"fcntl F_SETPIPE_SZ", SYS_fcntl, {2, F_SETPIPE_SZ, 1 << 20}, {}, Refused},
        {"fcntl F_ADD_SEALS", SYS_fcntl, {0, F_ADD_SEALS, F_SEAL_WRITE}, {}, Refused},
        {"fcntl F_DUPFD", SYS_fcntl, {0, F_DUPFD, 10}, {}, Refused},
        {"fcntl F_GETFL", SYS_fcntl, {1, F_GETFL}, {}, Allowed},
        {"fcntl F_SETFL O_NONBLOCK", SYS_fcntl, {1, F_SETFL, O_WRONLY | O_NONBLOCK}, {}, Allowed},
        {"fcntl F_GETFD", SYS_fcntl, {1, F_GETFD}, {}, Allowed},
        {"fcntl F_SETFD", SYS_fcntl, {1, F_SETFD, FD_CLOEXEC}, {}, Allowed},
        {"ioctl FIOSETOWN",
         SYS_ioctl,
         {socket, FIOSETOWN, TextArgument},
         bytesOf(getpid()),
         Refused},
        {"ioctl FIOASYNC", SYS_ioctl, {socket, FIOASYNC, TextArgument}, bytesOf(on), Refused},
        {"ioctl TIOCSTI", SYS_ioctl, {2, TIOCSTI, TextArgument}, "x", Refused},
        // Signals, limits, tracing and memory of another process.
        {"kill", SYS_kill, {self, 0}, {}, Refused},
        {"kill of its group", SYS_kill, {0, 0}, {}, Refused},
        {"kill of everyone", SYS_kill, {ull(-1), 0}, {}, Refused},
        {"tgkill", SYS_tgkill, {self, self, 0}, {}, Refused},
        {"rt_sigqueueinfo", SYS_rt_sigqueueinfo, {self, 0, TextArgument}, bytesOf(queued), Refused},
        {"pidfd_open", SYS_pidfd_open, {self, 0}, {}, Refused},
        {"prlimit64 of another",
         SYS_prlimit64,
         {self, RLIMIT_NOFILE, 0, TextArgument},
         std::string(sizeof(rlimit), '\0'),
         Refused},
        {"prlimit64 raising its own",
         SYS_prlimit64,
         {0, RLIMIT_NOFILE, TextArgument, 0},
         bytesOf(rlimit{4096, 4096}),
         Refused},
        {"ptrace", SYS_ptrace, {PTRACE_PEEKDATA, self, 0, 0}, {}, Refused},
        {"process_vm_writev",
         SYS_process_vm_writev,
         {self, TextArgument, 1, TextArgument, 1, 0},
         bytesOf(nowhere),
         Refused},
        {"futex that names its holder", SYS_futex, {0, FUTEX_LOCK_PI_PRIVATE, 0, 0}, {}, Refused},
        {"clone of a process", SYS_clone, {SIGCHLD, 0, 0, 0, 0}, {}, Refused},
        // Files and sockets.
        {"opening the parent's memory",
         SYS_openat,
         {ull(AT_FDCWD), TextArgument, O_RDWR},
         "/proc/" + std::to_string(getpid()) + "/mem",
         Refused},
        {"making a file",
         SYS_openat,
         {ull(AT_FDCWD), TextArgument, O_WRONLY | O_CREAT, 0600},
         made,
         Refused},
        {"a socket", SYS_socket, {AF_UNIX, SOCK_STREAM, 0}, {}, Refused},
        // The memory shared with the saver and the X server, and code.
        {"madvise MADV_REMOVE", SYS_madvise, {0, 4096, MADV_REMOVE}, {}, Refused},
        {"madvise MADV_HWPOISON", SYS_madvise, {0, 4096, MADV_HWPOISON}, {}, Refused},
        {"an executable mapping",
         SYS_mmap,
         {0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, ull(-1), 0},
         {},
         Refused},
        {"memory made executable",
         SYS_mprotect,
         {TextArgument, 4096, PROT_READ | PROT_EXEC},
         {},
         Refused},
        {"memory made executable with a key",
         SYS_pkey_mprotect,
         {TextArgument, 4096, PROT_READ | PROT_EXEC, 0},
         {},
         Refused},
        // Writing: to standard error only, but in a test build, whose
        // sanitizers write into pipes of their own.
        {"writing to standard error", SYS_write, {2, TextArgument, 1}, "x", Allowed},
        {"writing elsewhere", SYS_write, {1, TextArgument, 1}, "x", Sanitized ? Allowed : Refused},
    };
    const pid_t pid = helper->pid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<long> answer = fixtures::callInside(pid, c.call, c.args, c.text);
        if (!answer) GTEST_SKIP() << "this test may not trace the helper: " << std::strerror(errno);
        if (c.answer == Refused) {
            EXPECT_EQ(*answer, -EACCES) << std::strerror(static_cast<int>(-*answer));
        } else {
            EXPECT_GE(*answer, 0) << std::strerror(static_cast<int>(-*answer));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    // None of it took the helper down.
    const std::string png = dir.path().toStdString() + "/a.png";
    fixtures::writeFile(png, fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    const int fd = open(png.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(decodes(*helper, fd), Outcome::Picture);
    close(fd);
}

// Where the kernel gives no namespaces (here: a filter of this process's
// that refuses them), helpers are started without, and that is said once.
void startWithoutNamespaces() {
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    const scmp_arg_cmp newUser{0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER};
    if (filter == nullptr ||
        seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, &newUser) != 0 ||
        seccomp_load(filter) != 0) {
        std::exit(2);
    }
    seccomp_release(filter);
    int said[2];
    if (pipe2(said, O_CLOEXEC | O_NONBLOCK) != 0) std::exit(2);
    const int ownErrors = dup(STDERR_FILENO);
    dup2(said[1], STDERR_FILENO);
    int helpers = 0;
    for (int i = 0; i < 2; ++i) {
        auto helper = started(KOVA_DECODER);
        const std::string nspid =
            valueOf(fixtures::readFile(procPath(helper ? helper->pid() : 0, "status")), "NSpid:");
        if (helper && helper->filtered() && nspid == std::to_string(helper->pid())) ++helpers;
    }
    dup2(ownErrors, STDERR_FILENO);
    char text[4096] = {};
    const ssize_t got = read(said[0], text, sizeof text - 1);
    const std::string message = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
    int times = 0;
    for (auto at = message.find("without a user and a PID namespace"); at != std::string::npos;
         at = message.find("without a user and a PID namespace", at + 1)) {
        ++times;
    }
    std::fprintf(stderr, "helpers: %d; said %d times: %s\n", helpers, times, message.c_str());
    std::exit(helpers == 2 && times == 1 ? 0 : 1);
}

TEST(ConfinedHelper, WhereTheKernelGivesNoNamespacesItRunsWithoutAndThatIsSaidOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutNamespaces(), ::testing::ExitedWithCode(0), "helpers: 2; said 1 times");
}

}  // namespace
