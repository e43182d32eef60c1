#include "LoginCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "LoginWire.h"
#include "Signals.h"

extern char** environ;

namespace platform {
namespace {

namespace wire = loginwire;

std::string cannotCheck(const std::string& why) { return wire::CannotCheck + why; }

std::string helperName(const std::string& helper) { return helper.substr(helper.rfind('/') + 1); }

// Helpers killed and not yet reaped: one stuck in the kernel is not waited
// for, so the form never stalls on it.
std::vector<pid_t>& killedHelpers() {
    static std::vector<pid_t> pids;
    return pids;
}

void reapKilled() {
    std::erase_if(killedHelpers(), [](pid_t pid) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

// Ends the helper and whatever PAM started in its group.
void endGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    killedHelpers().push_back(pid);
    reapKilled();
}

}  // namespace

LoginCheck::LoginCheck(const std::string& helper, const std::string& typed)
    : helperName_(helperName(helper)) {
    reapKilled();
    const std::string& name = helperName_;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        startFailure_ = cannotCheck(std::strerror(errno));
        return;
    }
    socket_ = ends[0];
    int theirs = ends[1];
    // Descriptor 3 is where the helper looks; one already there would be
    // given its place by the dup2 below, and then be lost.
    if (theirs == wire::HelperSocket) {
        theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, wire::HelperSocket + 1);
        close(ends[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, wire::HelperSocket);
    posix_spawn_file_actions_addclosefrom_np(&actions, wire::HelperSocket + 1);
    // The saver ignores signals a locked show must outlive; the helper ends
    // on any, as a program does. Its group is its own, so what PAM starts in
    // it ends with it.
    const HelperSpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
    std::string path = helper;
    char* argv[] = {path.data(), nullptr};
    const int failed = posix_spawn(&pid_, helper.c_str(), &actions, attributes.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    if (failed != 0) {
        pid_ = -1;
        startFailure_ = cannotCheck(name + " cannot be started: " + std::strerror(failed) + ".");
        return;
    }
    // What was typed goes into the socket's buffer, far larger than any
    // prompt's text, at once; the helper reads it from there.
    const std::size_t size = std::min(typed.size(), wire::MaxTyped + 1);
    const ssize_t sent = send(socket_, typed.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
    const int sendError = sent < 0 ? errno : 0;
    shutdown(socket_, SHUT_WR);
    // A helper that has already gone (one that cannot run ends at once) has
    // closed its end: its status then tells what became of it.
    const bool helperGone = sendError == EPIPE || sendError == ECONNRESET;
    if (sent != static_cast<ssize_t>(size) && !helperGone) {
        endGroup(pid_);
        pid_ = -1;
        startFailure_ = cannotCheck("the text typed cannot be handed to " + name + ".");
        return;
    }
    fcntl(socket_, F_SETFL, O_NONBLOCK);
}

LoginCheck::~LoginCheck() {
    if (pid_ > 0) endGroup(pid_);
    if (socket_ >= 0) close(socket_);
}

std::optional<LoginCheck::Answer> LoginCheck::poll() {
    if (pid_ < 0) return Answer{false, startFailure_};
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == 0) return std::nullopt;
    pid_ = -1;
    if (got < 0) return Answer{false, cannotCheck(helperName_ + " was lost.")};
    return ended(status);
}

LoginCheck::Answer LoginCheck::abandon() {
    if (pid_ > 0) endGroup(pid_);
    pid_ = -1;
    startFailure_ = cannotCheck("the check took too long.");
    return {false, startFailure_};
}

LoginCheck::Answer LoginCheck::ended(int status) {
    // The helper has ended: what it wrote is all in the socket.
    std::string text;
    char buffer[wire::MaxAnswer];
    while (text.size() < wire::MaxAnswer) {
        const ssize_t n = read(socket_, buffer, wire::MaxAnswer - text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : 0;
    if (exited && code == 0 && text == wire::Accepted) return {true, {}};
    // One line after Refused is the reason, whatever the status says.
    const std::string_view refused = wire::Refused;
    if (text.starts_with(refused) && text.find('\n') == text.size() - 1) {
        std::string reason = wire::oneLine(std::string_view(text).substr(refused.size()));
        if (!reason.empty()) return {false, reason};
    }
    if (!exited) {
        return {false, cannotCheck(helperName_ + " was ended by signal " +
                                   std::to_string(WTERMSIG(status)) + ".")};
    }
    if (code == 127) return {false, cannotCheck(helperName_ + " cannot be run.")};
    return {false,
            cannotCheck(helperName_ + " gave no answer (status " + std::to_string(code) + ").")};
}

}  // namespace platform
