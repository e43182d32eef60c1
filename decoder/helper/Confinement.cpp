#include "decoder/helper/Confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "decoder/Light.h"

namespace helper {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// The largest picture file read whole, the largest picture held whole twice
// over (a codec's planes and the pixels made of them), and the libraries,
// threads and heap besides. A file that makes a decoder want more is no
// picture.
constexpr rlim_t AddressSpace =
    static_cast<rlim_t>(decoder::MaxFileBytes + 2 * 4 * decoder::MaxHeldPixels) + (rlim_t{1} << 30);

// Descriptors beyond those open when the limit is set: the two of a request,
// and one for each thread a decoder may start later (Qt gives every thread
// a wake-up descriptor).
constexpr rlim_t SpareDescriptors = 48;

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    if (setrlimit(resource, &limit) != 0) {
        std::fprintf(stderr, "%s: cannot limit resource %d: %s\n", program_invocation_short_name,
                     resource, std::strerror(errno));
    }
}

int highestOpenDescriptor() {
    int highest = 2;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > highest) highest = fd;
        }
        closedir(dir);
    }
    return highest;
}

// Straight to the kernel: the sanitizers' _exit would look at the process's
// memory map first, which the filter keeps it from.
void endAsTheSignalSays(int signal) { syscall(SYS_exit_group, 128 + signal); }

// The comparisons of a rule, made here rather than with libseccomp's SCMP_A*
// macros, whose compound literals are C's.
scmp_datum_t datum(long long value) { return static_cast<scmp_datum_t>(value); }
// Argument `arg` is `value`.
scmp_arg_cmp is(unsigned arg, long long value) { return {arg, SCMP_CMP_EQ, datum(value), 0}; }
// The bits `mask` of argument `arg` are those of `value`.
scmp_arg_cmp masked(unsigned arg, long long mask, long long value) {
    return {arg, SCMP_CMP_MASKED_EQ, datum(mask), datum(value)};
}

bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                  args.size() ? args.begin() : nullptr) == 0;
}

// The calls allowed, with their arguments; decoder/README.md tells why each
// is harmless, and what each one left out could do.
bool addRules(scmp_filter_ctx filter, int socket) {
    bool ok = true;
    // Reading what it holds: the picture, and the memfd it writes to.
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv),
                     SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(close)}) {
        ok = ok && allow(filter, call);
    }
    // Of fcntl, what a library asks of a descriptor's own flags. F_SETFL may
    // change O_NONBLOCK alone: the picture's and the memfd's open files are
    // the saver's too, and O_ASYNC would make a descriptor signal its owner.
    // Owners, signals, leases, locks, notices, seals and pipe sizes are
    // refused, and so is a duplicate.
    for (int command : {F_GETFD, F_SETFD, F_GETFL}) {
        ok = ok && allow(filter, SCMP_SYS(fcntl), {is(1, command)});
    }
    ok = ok && allow(filter, SCMP_SYS(fcntl),
                     {is(1, F_SETFL), masked(2, O_ASYNC | O_APPEND | O_DIRECT | O_NOATIME, 0)});
    // glibc's fstat is fstatat on an empty path. With a path it would tell
    // whether that path exists, and its sizes and times; nothing of what a
    // file holds.
    ok = ok && allow(filter, SCMP_SYS(newfstatat), {masked(3, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    // Its socket, and standard error (a pipe the saver reads) for the
    // warnings of Qt and the codecs.
    ok = ok && allow(filter, SCMP_SYS(recvmsg), {is(0, socket)});
    ok = ok && allow(filter, SCMP_SYS(sendmsg), {is(0, socket)});
    ok = ok && allow(filter, SCMP_SYS(write), {is(0, STDERR_FILENO)});
    ok = ok && allow(filter, SCMP_SYS(writev), {is(0, STDERR_FILENO)});
    // Memory, never executable: everything the process runs was loaded
    // before the filter.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        ok = ok && allow(filter, call, {masked(2, PROT_EXEC, 0)});
    }
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk)}) {
        ok = ok && allow(filter, call);
    }
    // Advice on its own pages: madvise also lets go of the pages of the
    // memfd's rows a decoder has drawn, so that they stop counting as this
    // process's memory. Punching holes into the memfd, poisoning its pages
    // or paging them out would reach the saver's and the X server's
    // mappings of it.
    for (int advice :
         {MADV_NORMAL, MADV_RANDOM, MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED, MADV_FREE,
          MADV_DONTFORK, MADV_DOFORK, MADV_HUGEPAGE, MADV_NOHUGEPAGE, MADV_DONTDUMP, MADV_DODUMP}) {
        ok = ok && allow(filter, SCMP_SYS(madvise), {is(2, advice)});
    }
    // Threads, as the codecs and Qt's scaling start them, and what they wait
    // and sleep with. clone3 answers that it does not exist, so glibc falls
    // back to clone, whose flags a filter can see.
    ok = ok && allow(filter, SCMP_SYS(clone), {masked(0, CLONE_THREAD, CLONE_THREAD)});
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Futexes that wait and wake; not those that name the thread holding
    // them (priority inheritance), which the kernel looks up by its id.
    for (int operation : {FUTEX_WAIT, FUTEX_WAKE, FUTEX_REQUEUE, FUTEX_CMP_REQUEUE, FUTEX_WAKE_OP,
                          FUTEX_WAIT_BITSET, FUTEX_WAKE_BITSET}) {
        ok = ok &&
             allow(filter, SCMP_SYS(futex),
                   {masked(1, ~static_cast<long long>(FUTEX_PRIVATE_FLAG | FUTEX_CLOCK_REALTIME),
                           operation)});
    }
    for (int call :
         {SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
          SCMP_SYS(sched_getaffinity), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
          SCMP_SYS(eventfd2), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall)}) {
        ok = ok && allow(filter, call);
    }
    ok = ok && allow(filter, SCMP_SYS(prctl), {is(0, PR_SET_NAME)});
    ok = ok && allow(filter, SCMP_SYS(prctl), {is(0, PR_GET_NAME)});
    // Signals to itself only (abort, a thread's cancellation).
    for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack)}) {
        ok = ok && allow(filter, call);
    }
    ok = ok && allow(filter, SCMP_SYS(tgkill), {is(0, getpid())});
    // Looking at itself, and the per-file CPU limit: limits are read, and
    // only the CPU time is set.
    for (int call : {SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
                     SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getrusage), SCMP_SYS(getrandom),
                     SCMP_SYS(sysinfo), SCMP_SYS(uname)}) {
        ok = ok && allow(filter, call);
    }
#if defined(KOVA_SANITIZED)
    // UndefinedBehaviorSanitizer tells whether memory may be read by
    // writing it into a pipe of its own (checking a virtual call); without
    // the pipe it takes every object for a broken one and stops the process.
    // A test build lets it; what such a build is tested for (no file, no
    // socket, no display) holds all the same.
    for (int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(write)}) {
        ok = ok && allow(filter, call);
    }
#endif
    ok = ok && allow(filter, SCMP_SYS(prlimit64), {is(0, 0), is(2, 0)});
    ok = ok && allow(filter, SCMP_SYS(prlimit64), {is(0, 0), is(1, RLIMIT_CPU)});
    return ok;
}

}  // namespace

void waitForStart() {
    char byte = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) return;
    }
}

void endOnSignals() {
    if (getpid() != 1) return;
    struct sigaction ending {};
    ending.sa_handler = endAsTheSignalSays;
    sigemptyset(&ending.sa_mask);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        // Those whose default is to go on, or to stop, end no program.
        switch (signal) {
            case SIGKILL:
            case SIGSTOP:
            case SIGCHLD:
            case SIGCONT:
            case SIGURG:
            case SIGWINCH:
            case SIGTSTP:
            case SIGTTIN:
            case SIGTTOU:
                continue;
            default:
                break;
        }
        // The sanitizers' handlers stay.
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
            now.sa_handler == SIG_DFL) {
            sigaction(signal, &ending, nullptr);
        }
    }
}

void limitResources() {
    // A file grown by a decoder would be one written: none is. A decoder
    // that tries gets an error rather than the signal.
    std::signal(SIGXFSZ, SIG_IGN);
    setLimit(RLIMIT_FSIZE, 0, 0);
    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_MEMLOCK, 0, 0);
    setLimit(RLIMIT_MSGQUEUE, 0, 0);
    const rlim_t descriptors = static_cast<rlim_t>(highestOpenDescriptor()) + 1 + SpareDescriptors;
    setLimit(RLIMIT_NOFILE, descriptors, descriptors);
    // AddressSanitizer reserves terabytes of shadow memory up front; under
    // it a limit on the address space would stop the process at once. The
    // other limits, and the filter, hold all the same.
    if (!UnderAddressSanitizer) setLimit(RLIMIT_AS, AddressSpace, AddressSpace);
}

void limitCpuFrom(int seconds) {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const rlim_t now = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    setLimit(RLIMIT_CPU, now + static_cast<rlim_t>(seconds), RLIM_INFINITY);
}

bool shutOff(int socket) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s: cannot give up new privileges: %s\n",
                     program_invocation_short_name, std::strerror(errno));
    }
    // Whatever is not allowed below answers as a file the process may not
    // open would.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EACCES));
    if (filter == nullptr) {
        std::fprintf(stderr, "%s: no seccomp filter to be had\n", program_invocation_short_name);
        return false;
    }
    // Threads already started (Qt's, the codecs') get the filter too.
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && addRules(filter, socket);
    int loaded = ok ? seccomp_load(filter) : -EINVAL;
    seccomp_release(filter);
    if (loaded != 0) {
        std::fprintf(stderr, "%s: the kernel takes no seccomp filter: %s\n",
                     program_invocation_short_name, std::strerror(-loaded));
        return false;
    }
    return true;
}

}  // namespace helper
