// kova-auth: checks one login password through PAM for the saver that
// started it, and ends. It holds no privilege of its own: PAM's modules do
// what the user may (pam_unix asks its setgid unix_chkpwd), so it must not
// take away the right to gain them either (no PR_SET_NO_NEW_PRIVS).
//
// PAM runs in a process of its own, the checker, which passes the
// conversation's messages on to the saver and hands its verdict back here.
// This process waits for it at most HelperLimit; then, whether PAM has
// finished or a module is stuck, it ends the checker and everything the
// modules started, answers, and ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "LoginWire.h"
#include "login/Descendants.h"
#include "login/PamCheck.h"

namespace {

namespace wire = platform::loginwire;

// The PAM service whose rules apply: /etc/pam.d/kova, else the system's
// "other".
constexpr char Service[] = "kova";
constexpr int Socket = wire::HelperSocket;

// What was typed, and nothing else, lives here: out of swap, and wiped.
char typed[wire::MaxTyped + 1];
// Written to by a signal, which ends the wait for the checker.
int wake[2] = {-1, -1};

// Writes the whole of `text`; to the saver's socket without a SIGPIPE,
// should the saver have gone.
bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const char* from = text.data() + done;
        const std::size_t left = text.size() - done;
        const ssize_t n = fd == Socket ? send(fd, from, left, MSG_NOSIGNAL) : write(fd, from, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads to the end of the saver's text. False when it is longer than any
// prompt sends, or cannot be read.
bool readTyped() {
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = read(Socket, typed + size, sizeof typed - 1 - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (size == sizeof typed - 1) {
            char more;
            if (read(Socket, &more, 1) != 0) return false;
            break;
        }
    }
    typed[size] = '\0';
    return std::strlen(typed) == size;
}

void onSignal(int) {
    const int saved = errno;
    const char byte = 0;
    (void)!write(wake[1], &byte, 1);
    errno = saved;
}

#ifdef KOVA_AUTH_SERVICE_BESIDE
// The tests' build only: the service's files in pam.d beside this program,
// so a test chooses them without touching /etc/pam.d. The installed helper
// has no such place and honours nothing of its environment for it.
std::string besideThisProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/nonexistent";
    std::string self(path, static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/')) + "/pam.d";
}
#endif

// The checker: asks PAM, tells the saver PAM's messages as they come, and
// writes its verdict to `verdict` as one line: "1", or "0" and the reason.
[[noreturn]] void runChecker(pid_t helper, int verdict) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != helper) _exit(2);
    mlock(typed, sizeof typed);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
    close(wake[0]);
    close(wake[1]);
    std::size_t told = 0;
    const login::Asker asker{[] { return strdup(typed); },
                             [&told](const std::string& line) {
                                 if (told == wire::MaxMessages) return;
                                 ++told;
                                 writeAll(Socket, wire::Said + wire::oneLine(line) + "\n");
                             }};
#ifdef KOVA_AUTH_SERVICE_BESIDE
    const std::string confdir = besideThisProgram();
    const login::Verdict said = login::checkLoginPassword(Service, confdir.c_str(), asker);
#else
    const login::Verdict said = login::checkLoginPassword(Service, nullptr, asker);
#endif
    explicit_bzero(typed, sizeof typed);
    writeAll(verdict, (said.accepted ? "1" : "0") + wire::oneLine(said.reason) + "\n");
    _exit(0);
}

// The checker's verdict, read from `verdict` up to its line's end (what a
// module started may hold the pipe open longer); waits at most HelperLimit,
// and not at all once a signal has come.
login::Verdict awaitVerdict(int verdict) {
    const auto deadline = std::chrono::steady_clock::now() + wire::HelperLimit;
    std::string text;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched[] = {{verdict, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int n = left.count() > 0 ? ::poll(watched, 2, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || watched[1].revents != 0) break;
        char bytes[wire::MaxLine];
        const ssize_t got = read(verdict, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A module that crashed takes the checker with it.
            return {false,
                    std::string(wire::CannotCheck) + "the login service ended without an answer."};
        }
        text.append(bytes, static_cast<std::size_t>(got));
        if (const auto end = text.find('\n'); end != std::string::npos) {
            return {text[0] == '1', text.substr(1, end - 1)};
        }
        if (text.size() > wire::MaxLine) break;
    }
    return {false, std::string(wire::CannotCheck) + "the login service gave no answer in time."};
}

// Asks PAM about what was typed, in the checker, for at most HelperLimit.
login::Verdict check() {
    int verdict[2];
    if (pipe2(verdict, O_CLOEXEC) != 0) {
        return {false, std::string(wire::CannotCheck) + std::strerror(errno) + "."};
    }
    const pid_t helper = getpid();
    const pid_t checker = fork();
    if (checker == 0) {
        close(verdict[0]);
        runChecker(helper, verdict[1]);
    }
    close(verdict[1]);
    // The checker has its own copy.
    explicit_bzero(typed, sizeof typed);
    if (checker < 0) {
        close(verdict[0]);
        return {false, std::string(wire::CannotCheck) + std::strerror(errno) + "."};
    }
    login::Verdict said = awaitVerdict(verdict[0]);
    close(verdict[0]);
    return said;
}

// The watch over the checker: the signals that end it, and the descendants
// that are this process's to end.
bool prepare() {
    // The saver gone, nothing it started outlives it; nobody reads or dumps
    // what was typed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_DUMPABLE, 0);
    mlock(typed, sizeof typed);
    // What PAM's modules start never gets the socket.
    if (fcntl(Socket, F_SETFD, FD_CLOEXEC) != 0) return false;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return login::becomeSubreaper();
}

}  // namespace

int main() {
    // Run by hand (kova-auth --help), it has no saver to answer.
    struct stat st {};
    if (fstat(wire::HelperSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fprintf(stderr,
                     "kova-auth: checks the login password typed at kova's lock, through PAM\n"
                     "kova starts this program; it is not run by hand\n");
        return 2;
    }
    login::Verdict answer;
    if (!prepare()) {
        answer.reason =
            std::string(wire::CannotCheck) + "kova-auth cannot watch the login service.";
    } else if (!readTyped()) {
        answer.reason = std::string(wire::CannotCheck) + "the text typed cannot be read.";
    } else {
        answer = check();
    }
    explicit_bzero(typed, sizeof typed);
    // The checker and all that the modules started end before the answer
    // goes, whether PAM had finished or not: nothing is left.
    login::endDescendants(wire::EndPatience);
    const std::string line = answer.accepted ? std::string(wire::Accepted)
                                             : wire::Refused + wire::oneLine(answer.reason) + "\n";
    return writeAll(Socket, line) ? (answer.accepted ? 0 : 1) : 2;
}
