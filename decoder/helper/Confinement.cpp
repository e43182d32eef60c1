#include "decoder/helper/Confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                  args.size() ? args.begin() : nullptr) == 0;
}

bool addRules(scmp_filter_ctx filter, int socket) {
    bool ok = true;
    // Reading what it holds: the picture, and the memfd it writes to.
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv),
                     SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(fcntl), SCMP_SYS(close)}) {
        ok = ok && allow(filter, call);
    }
    // glibc's fstat is fstatat on an empty path. With a path it would tell
    // whether that path exists, and its sizes and times; nothing of what a
    // file holds.
    ok = ok && allow(filter, SCMP_SYS(newfstatat),
                     {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    // Its socket, and standard error for the warnings of Qt and the codecs.
    ok = ok && allow(filter, SCMP_SYS(recvmsg),
                     {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(socket))});
    ok = ok && allow(filter, SCMP_SYS(sendmsg),
                     {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(socket))});
    ok = ok && allow(filter, SCMP_SYS(write), {SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO)});
    ok = ok && allow(filter, SCMP_SYS(writev), {SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO)});
    // Memory, never executable: everything the process runs was loaded
    // before the filter.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        ok = ok && allow(filter, call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    }
    // madvise also lets go of the pages of the memfd's rows a decoder has
    // drawn, so that they stop counting as this process's memory.
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk)}) {
        ok = ok && allow(filter, call);
    }
    // Threads, as the codecs and Qt's scaling start them, and what they wait
    // and sleep with. clone3 answers that it does not exist, so glibc falls
    // back to clone, whose flags a filter can see.
    ok = ok &&
         allow(filter, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    for (int call :
         {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
          SCMP_SYS(sched_getaffinity), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep),
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
          SCMP_SYS(eventfd2), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall)}) {
        ok = ok && allow(filter, call);
    }
    ok = ok && allow(filter, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    ok = ok && allow(filter, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)});
    // Signals to itself only (abort, a thread's cancellation).
    for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack)}) {
        ok = ok && allow(filter, call);
    }
    ok = ok && allow(filter, SCMP_SYS(tgkill),
                     {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))});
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
    ok = ok &&
         allow(filter, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    ok = ok && allow(filter, SCMP_SYS(prlimit64),
                     {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_CPU)});
    return ok;
}

}  // namespace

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
