// kova-auth: checks one login password through PAM for the saver that
// started it, and ends. It holds no privilege of its own: PAM's modules do
// what the user may (pam_unix asks its setgid unix_chkpwd), so it must not
// take away the right to gain them either (no PR_SET_NO_NEW_PRIVS).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "LoginWire.h"
#include "login/PamCheck.h"

namespace {

namespace wire = platform::loginwire;

// The PAM service whose rules apply: /etc/pam.d/kova, else the system's
// "other".
constexpr char Service[] = "kova";

// What was typed, and nothing else, lives here: out of swap, and wiped.
char typed[wire::MaxTyped + 1];

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads to the end of the saver's text. False when it is longer than any
// prompt sends, or cannot be read.
bool readTyped(int fd) {
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = read(fd, typed + size, sizeof typed - 1 - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (size == sizeof typed - 1) {
            char more;
            if (read(fd, &more, 1) != 0) return false;
            break;
        }
    }
    typed[size] = '\0';
    return std::strlen(typed) == size;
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

}  // namespace

int main() {
    // Nothing outlives the saver that asked, and nobody reads or dumps what
    // was typed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_DUMPABLE, 0);
    mlock(typed, sizeof typed);
    const int socket = wire::HelperSocket;
    // What PAM's modules start never gets the socket.
    if (fcntl(socket, F_SETFD, FD_CLOEXEC) != 0) return 2;

    login::Verdict verdict;
    if (!readTyped(socket)) {
        verdict.reason = std::string(wire::CannotCheck) + "the text typed cannot be read.";
    } else {
#ifdef KOVA_AUTH_SERVICE_BESIDE
        const std::string confdir = besideThisProgram();
        verdict = login::checkLoginPassword(Service, confdir.c_str(), typed);
#else
        verdict = login::checkLoginPassword(Service, nullptr, typed);
#endif
    }
    explicit_bzero(typed, sizeof typed);
    const std::string answer = verdict.accepted
                                   ? std::string(wire::Accepted)
                                   : wire::Refused + wire::oneLine(verdict.reason) + "\n";
    if (!writeAll(socket, answer)) return 2;
    return verdict.accepted ? 0 : 1;
}
