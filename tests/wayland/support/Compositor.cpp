/*
 * Runs a compositor from the root in a temporary folder of its own, and runs other programs from
 * the root against it. The constructor only makes the folder; a derived class calls start(), which
 * launches the server and polls until it has found the socket and the caller's condition holds.
 * The socket path found there feeds both environments and the globals query, so clients come after
 * start().
 */
#include "support/Compositor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/Client.h"
#include "support/Wait.h"

namespace e2e::wayland {
namespace {

// The failure message in start() spells this out as "a minute", so the two change together.
constexpr auto kStartTimeout = 60s;

// Whether anything is mounted at or below `dir` in this process's view: the
// mounts for the root live in namespaces of their own, so nothing should be,
// and a folder with a mount in it is never removed.
bool mountedBelow(const std::filesystem::path& dir) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string prefix = dir.string();
    for (std::string line; std::getline(table, line);) {
        // id parent major:minor root mount-point ...
        std::size_t at = 0;
        // Skips four fields. In "36 35 98:0 / /mnt rw", `at` ends on the "/" of "/mnt"; a line
        // with fewer fields leaves npos and is passed over.
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find(' ', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) continue;
        const std::string point = line.substr(at, line.find(' ', at) - at);
        // The added slash keeps a sibling out: for "/tmp/a", "/tmp/a/b" matches and "/tmp/ab" does
        // not.
        if (point == prefix || point.rfind(prefix + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

Compositor::Compositor(const std::string& name) : name_(name) {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / ("kova-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` is the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    shared_ = pattern;
    const auto runtime = shared_ / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directory(shared_ / "shots");
    std::filesystem::create_directory(shared_ / "runs");
}

Compositor::~Compositor() {
    // The server ends first, as it works in the folder that is removed next. Removal errors are
    // dropped, because a destructor must not throw.
    stop();
    std::error_code ignored;
    if (!mountedBelow(shared_)) std::filesystem::remove_all(shared_, ignored);
}

int Compositor::stop() { return server_ ? server_->terminate() : -1; }

Environment Compositor::rootEnvironment() const {
    Environment env{{"XDG_RUNTIME_DIR", kRootRuntime}};
    // Empty until start() has found the socket, so the compositor itself is launched without this
    // entry. The bare file name is enough here, as clients look it up in XDG_RUNTIME_DIR.
    if (!socket_.empty()) env["WAYLAND_DISPLAY"] = socket_.filename().string();
    return env;
}

Environment Compositor::environment() const {
    return {{"WAYLAND_DISPLAY", socket_.string()}, {"QT_QPA_PLATFORM", "wayland"}};
}

std::vector<std::string> Compositor::globals() const { return wayland::globals(socket_); }

bool Compositor::offers(const std::string& interface) const {
    const auto names = globals();
    return std::find(names.begin(), names.end(), interface) != names.end();
}

Program Compositor::startInRoot(const std::string& program, std::vector<std::string> args,
                                const Environment& extra) const {
    return Program(inRoot(shared_, merged(rootEnvironment(), extra), program, args));
}

Ran Compositor::runInRoot(const std::string& program, std::vector<std::string> args,
                          std::chrono::milliseconds timeout) const {
    // Its logs are read back and go: a test runs swaymsg and grim hundreds
    // of times.
    auto launch = inRoot(shared_, rootEnvironment(), program, args);
    launch.logDir = shared_ / "runs";
    Program run(std::move(launch));
    const auto status = run.waitForExit(timeout);
    if (!status) run.terminate();
    // Both logs are read before they are deleted, and deleted before the timeout is thrown, so a
    // run that hangs leaves no files either.
    Ran ran{status.value_or(-1), run.readStdout(), run.readStderr()};
    std::error_code ignored;
    std::filesystem::remove(run.stdoutPath(), ignored);
    std::filesystem::remove(run.stderrPath(), ignored);
    if (!status) {
        throw std::runtime_error(run.describe() + " did not end within " +
                                 std::to_string(timeout.count()) + " ms: " + ran.err);
    }
    return ran;
}

void Compositor::start(const std::string& program, std::vector<std::string> args,
                       const Environment& env, const std::function<bool()>& ready) {
    // rootEnvironment() is virtual: called from a derived constructor's body, this reaches the
    // derived override, which a call in Compositor's own constructor would not.
    server_ = std::make_unique<Program>(
        inRoot(shared_, merged(rootEnvironment(), env), program, std::move(args)));
    const auto runtime = shared_ / "runtime";
    auto socketThere = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime, error)) {
            const std::string name = entry.path().filename().string();
            // The prefix alone is not enough: a lock file such as "wayland-1.lock" shares it but
            // is no socket.
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket(error)) {
                socket_ = entry.path();
                return true;
            }
        }
        return false;
    };
    // A dead server also ends the wait, so `up` can be true without success and running() is asked
    // again below. socketThere() comes before ready(), which may need socket_.
    const bool up = waitUntil([&] { return !server_->running() || (socketThere() && ready()); },
                              kStartTimeout, 50ms);
    if (!up || !server_->running()) {
        server_->terminate();
        throw std::runtime_error(name_ + " did not start from " + rootPath().string() +
                                 (up ? " (it ended)" : " (not ready within a minute)") +
                                 "; its log:\n" + server_->readStderr());
    }
}

}  // namespace e2e::wayland
