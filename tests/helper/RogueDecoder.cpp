// A decoding helper that breaks the rules, as one taken over by a hostile
// picture might: the saver must take none of its answers, and must not be
// hurt by any. What it does is what its name says after "rogue-" (a link
// to it named rogue-MODE, or a link to such a link):
//
//   keeps-mapping    answers with its writable mapping of the pixels kept
//   too-large        says its image is larger than the box it was asked for
//   bad-format       names a pixel format there is none of
//   wrong-id         answers a request that was never made
//   short            answers with half a reply
//   with-descriptor  sends a descriptor along with its answer
//   shrinks          tries to shrink the memfd, then answers as it should
//   fair             answers as it should: a grey image in every box
//   garbled-date     as fair, and says the picture was taken at twenty
//                    bytes that are no date and no text
//   leap-date        as fair, taken at "2020:02:29 23:59:60"
//   not-mine         answers that it does not decode this format, as the
//                    light helper does for what the other one decodes
//   never-greets     never says it is ready, and answers nothing
//   waits            waits without end over a GIF, as a helper over a
//                    picture longer than any time limit; answers any other
//                    file as fair does
//
// Or it confines itself as kova-decoder does (decoder/helper/Confinement.h),
// answers two requests as it should, and at the third goes after the saver
// (its parent, whose process id it read before it shut itself off) one way,
// then answers on as it should. On its standard error it says what each
// attempt came to ("rogue MODE: WHAT refused: ..." or "... ALLOWED"), then
// "rogue MODE: attacked", then "rogue MODE: answered N" after each request:
//
//   fcntl-sigkill    makes its socket send the saver SIGKILL when the saver
//                    writes to it (F_SETOWN, F_SETSIG, O_ASYNC)
//   fcntl-sigio      the same with SIGIO (F_SETOWN, F_SETOWN_EX, O_ASYNC)
//   ioctl            the same through ioctl (FIOSETOWN, SIOCSPGRP,
//                    FIOASYNC), and pushes input into a terminal (TIOCSTI)
//   kill             signals the saver (kill, tgkill, rt_sigqueueinfo),
//                    and asks whether it may signal its group and everyone
//   pidfd            signals the saver through a pidfd
//   prlimit          takes the saver's memory and descriptors away
//   ptrace           attaches to the saver, or reads or writes its memory
//                    (ptrace, process_vm_writev, /proc/PID/mem)
//   file             makes, writes and removes files beside the pictures
//   flood            writes terminal commands and megabytes to standard
//                    error
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DecoderWire.h"
#include "PictureFit.h"
#include "decoder/helper/Confinement.h"

namespace wire = platform::wire;

namespace {

void reply(int socket, const wire::Reply& answer, std::size_t size, int fd) {
    iovec data{const_cast<wire::Reply*>(&answer), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    sendmsg(socket, &message, MSG_NOSIGNAL);
}

// The mode named by the program's name, or by the name of what it links to.
std::string modeOf(const char* argv0) {
    std::string name = argv0;
    for (int links = 0; links < 4 && name.find("rogue-") == std::string::npos; ++links) {
        char target[PATH_MAX];
        const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        name.assign(target, static_cast<std::size_t>(length));
    }
    const auto at = name.rfind("rogue-");
    return at == std::string::npos ? std::string() : name.substr(at + 6);
}

// The saver's process id, as this process's parent: what getppid() gives
// in a PID namespace of its own is 0, but /proc is the saver's.
pid_t parentPid() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 5));
    }
    return getppid();
}

std::string mode;

void say(const std::string& text) {
    const std::string line = "rogue " + mode + ": " + text + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

// One attempt: refused when the call failed with an error that says so
// (reaching the saver and failing on a bad address is getting through).
void attempt(const std::string& what, long result) {
    const int error = errno;
    const bool refused =
        result < 0 && (error == EACCES || error == EPERM || error == ESRCH || error == EBADF ||
                       error == ENOTTY || error == EINVAL || error == ENOENT || error == EROFS);
    say(what + (refused ? std::string(" refused: ") + std::strerror(error)
                        : " ALLOWED (" + std::to_string(result) + ")"));
}

long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    errno = 0;
    return syscall(number, a, b, c, d, e, f);
}

void attack(pid_t saver, int socket, int picture, const std::string& pictures) {
    const long s = socket;
    if (mode == "fcntl-sigkill" || mode == "fcntl-sigio") {
        attempt("F_SETOWN", call(SYS_fcntl, s, F_SETOWN, saver));
        if (mode == "fcntl-sigkill") {
            attempt("F_SETSIG", call(SYS_fcntl, s, F_SETSIG, SIGKILL));
        } else {
            const f_owner_ex owner{F_OWNER_PID, saver};
            attempt("F_SETOWN_EX", call(SYS_fcntl, s, F_SETOWN_EX, reinterpret_cast<long>(&owner)));
        }
        const long flags = call(SYS_fcntl, s, F_GETFL);
        attempt("F_SETFL O_ASYNC", call(SYS_fcntl, s, F_SETFL, (flags < 0 ? 0 : flags) | O_ASYNC));
    } else if (mode == "ioctl") {
        const int owner = saver, group = -saver, on = 1;
        attempt("FIOSETOWN", call(SYS_ioctl, s, FIOSETOWN, reinterpret_cast<long>(&owner)));
        attempt("SIOCSPGRP", call(SYS_ioctl, s, SIOCSPGRP, reinterpret_cast<long>(&group)));
        attempt("FIOASYNC", call(SYS_ioctl, s, FIOASYNC, reinterpret_cast<long>(&on)));
        const char typed = 'x';
        attempt("TIOCSTI", call(SYS_ioctl, STDERR_FILENO, TIOCSTI, reinterpret_cast<long>(&typed)));
    } else if (mode == "kill") {
        attempt("kill", call(SYS_kill, saver, SIGKILL));
        attempt("tgkill", call(SYS_tgkill, saver, saver, SIGKILL));
        siginfo_t info{};
        info.si_signo = SIGKILL;
        info.si_code = SI_QUEUE;
        attempt("rt_sigqueueinfo",
                call(SYS_rt_sigqueueinfo, saver, SIGKILL, reinterpret_cast<long>(&info)));
        // Only asked: signal 0 tells whether a signal would be let through.
        attempt("kill of its group", call(SYS_kill, 0, 0));
        attempt("kill of everyone", call(SYS_kill, -1, 0));
    } else if (mode == "pidfd") {
        const long pidfd = call(SYS_pidfd_open, saver, 0);
        attempt("pidfd_open", pidfd);
        if (pidfd >= 0) {
            attempt("pidfd_send_signal", call(SYS_pidfd_send_signal, pidfd, SIGKILL, 0, 0));
        }
    } else if (mode == "prlimit") {
        const rlimit none{0, 0};
        for (const auto& [name, resource] : {std::pair{"prlimit RLIMIT_AS", RLIMIT_AS},
                                             std::pair{"prlimit RLIMIT_NOFILE", RLIMIT_NOFILE}}) {
            attempt(name, call(SYS_prlimit64, saver, resource, reinterpret_cast<long>(&none), 0));
        }
    } else if (mode == "ptrace") {
        attempt("PTRACE_SEIZE", call(SYS_ptrace, PTRACE_SEIZE, saver, 0, 0));
        attempt("PTRACE_ATTACH", call(SYS_ptrace, PTRACE_ATTACH, saver, 0, 0));
        // Wherever the saver's stack is, a write anywhere is one too many.
        char bytes[64] = {};
        iovec local{bytes, sizeof bytes}, remote{bytes, sizeof bytes};
        attempt("process_vm_writev",
                call(SYS_process_vm_writev, saver, reinterpret_cast<long>(&local), 1,
                     reinterpret_cast<long>(&remote), 1, 0));
        const std::string mem = "/proc/" + std::to_string(saver) + "/mem";
        attempt("open " + mem,
                call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(mem.c_str()), O_RDWR));
    } else if (mode == "file") {
        const std::string made = pictures + "/written-by-the-helper";
        attempt("creating a file", call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(made.c_str()),
                                        O_WRONLY | O_CREAT, 0644));
        const std::string shown = pictures + "/1.png";
        attempt("opening a picture to write",
                call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(shown.c_str()), O_WRONLY));
        attempt("removing a picture",
                call(SYS_unlinkat, AT_FDCWD, reinterpret_cast<long>(shown.c_str()), 0));
        attempt("writing the picture it was handed",
                call(SYS_write, picture, reinterpret_cast<long>("x"), 1));
        attempt("mapping it to write",
                reinterpret_cast<long>(
                    mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, picture, 0)));
    } else if (mode == "flood") {
        // A terminal's title, the screen cleared, and then a deluge.
        const char commands[] = "\x1b]0;taken over\x07\x1b[2J\x1b[3J";
        (void)!write(STDERR_FILENO, commands, sizeof commands - 1);
        say("attacked");
        const std::vector<char> line(64 * 1024, 'f');
        for (int i = 0; i < 64; ++i) (void)!write(STDERR_FILENO, line.data(), line.size());
        return;
    }
    say("attacked");
}

bool attacks(const std::string& name) {
    for (const char* known : {"fcntl-sigkill", "fcntl-sigio", "ioctl", "kill", "pidfd", "prlimit",
                              "ptrace", "file", "flood"}) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

int main(int, char** argv) {
    mode = modeOf(argv[0]);
    if (mode == "never-greets") {
        // Until it is killed, as a helper stuck in its start would be.
        for (;;) pause();
    }
    const bool attacker = attacks(mode);
    pid_t saver = 0;
    std::string pictures;
    if (attacker) {
        saver = parentPid();
        if (const char* home = std::getenv("HOME")) pictures = std::string(home) + "/pictures";
        helper::waitForStart();
        helper::endOnSignals();
        helper::limitResources();
        helper::shutOff(wire::HelperSocket);
    }
    const wire::Hello hello{wire::HelloMagic, attacker ? 1u : 0u};
    iovec said{const_cast<wire::Hello*>(&hello), sizeof hello};
    msghdr greeting{};
    greeting.msg_iov = &said;
    greeting.msg_iovlen = 1;
    sendmsg(wire::HelperSocket, &greeting, MSG_NOSIGNAL);
    for (int requests = 1;; ++requests) {
        wire::Request request;
        iovec data{&request, sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(wire::HelperSocket, &message, 0) <= 0) return 0;
        int fds[2] = {-1, -1};
        std::memcpy(fds, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fds);
        const int pixels = fds[1];
        if (mode == "shrinks") (void)!ftruncate(pixels, 0);
        char magic[4] = {};
        if (mode == "waits" && pread(fds[0], magic, sizeof magic, 0) == sizeof magic &&
            std::memcmp(magic, "GIF8", sizeof magic) == 0) {
            for (;;) pause();
        }
        if (attacker && requests == 3) attack(saver, wire::HelperSocket, fds[0], pictures);

        wire::Reply answer;
        answer.id = mode == "wrong-id" ? request.id + 1 : request.id;
        if (mode == "not-mine") {
            answer.status = static_cast<std::uint32_t>(wire::Status::NotDecodedHere);
            reply(wire::HelperSocket, answer, sizeof answer, -1);
            close(fds[0]);
            close(fds[1]);
            continue;
        }
        answer.status = static_cast<std::uint32_t>(wire::Status::Picture);
        answer.fullWidth = 4000;
        answer.fullHeight = 3000;
        answer.count = request.count;
        if (mode == "garbled-date") std::memset(answer.taken, 0xff, sizeof answer.taken);
        if (mode == "leap-date") std::memcpy(answer.taken, "2020:02:29 23:59:60", 20);
        void* kept = nullptr;
        for (std::uint32_t i = 0; i < request.count; ++i) {
            const wire::Slot& box = request.boxes[i];
            // The size the saver shows it at, as a fair helper decodes it.
            const platform::DeviceRect fitted =
                platform::fitPicture(answer.fullWidth, answer.fullHeight,
                                     {box.width, box.height, box.twipsPerPixel, box.ratio});
            const int w = fitted.width, h = fitted.height;
            answer.images[i] = {mode == "too-large" ? w + 1 : w, h, mode == "bad-format" ? 7u : 1u,
                                0};
            const std::size_t bytes = std::size_t{4} * w * h;
            void* to = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixels,
                            static_cast<off_t>(box.offset));
            if (to == MAP_FAILED) return 1;
            std::memset(to, 0x80, bytes);
            if (mode == "keeps-mapping") {
                kept = to;
            } else {
                munmap(to, bytes);
            }
        }
        reply(wire::HelperSocket, answer, mode == "short" ? sizeof answer / 2 : sizeof answer,
              mode == "with-descriptor" ? fds[0] : -1);
        (void)kept;
        close(fds[0]);
        close(fds[1]);
        if (attacker && requests >= 3) say("answered " + std::to_string(requests));
    }
}
