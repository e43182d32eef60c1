// A Wayland compositor from the Debian 13 root, for one test: what sway and
// weston here have in common.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/Program.h"
#include "support/TestRoot.h"

namespace e2e::wayland {

using namespace std::chrono_literals;

// What a program that ran to its end left.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class Compositor {
  public:
    // Stops the compositor, then removes the test's folder.
    virtual ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // The compositor's socket as the machine sees it (an absolute path, which
    // libwayland takes as it is for WAYLAND_DISPLAY).
    const std::filesystem::path& socket() const { return socket_; }

    // For a program on the machine that is to be a client of this
    // compositor: WAYLAND_DISPLAY, and Qt's Wayland platform. DISPLAY is
    // left as the test has it (unset under CTest).
    Environment environment() const;

    // The interfaces the compositor offers, asked by a client on the machine.
    std::vector<std::string> globals() const;
    bool offers(const std::string& interface) const;

    // Starts `program` from the root as a client of this compositor: it sees
    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY (and for sway SWAYSOCK) and the
    // entries of `extra`, nothing of the test's environment.
    Program startInRoot(const std::string& program, std::vector<std::string> args = {},
                        const Environment& extra = {}) const;
    // The same, and waits for it to end. Throws std::runtime_error when it
    // has not ended within `timeout` (it is killed then).
    Ran runInRoot(const std::string& program, std::vector<std::string> args = {},
                  std::chrono::milliseconds timeout = 60s) const;

    // The test's own folder, which programs in the root see as /run/kova: a
    // picture put here is /run/kova/<name> for `swaylock -i`. runtime/ in it
    // is XDG_RUNTIME_DIR there.
    const std::filesystem::path& shared() const { return shared_; }

    pid_t pid() const { return server_->pid(); }
    bool running() { return server_ && server_->running(); }
    // What the compositor wrote to standard error so far.
    std::string log() const { return server_ ? server_->readStderr() : std::string(); }

    // Ends the compositor now (its clients lose their connection); the
    // destructor does it otherwise. Returns its status as Program reports it.
    int stop();

  protected:
    explicit Compositor(const std::string& name);

    // Starts the compositor from the root with `env` added to
    // rootEnvironment(), then waits until its socket is there and `ready`
    // holds. Throws std::runtime_error, with its log, when it ends first or
    // is not ready within a minute.
    void start(const std::string& program, std::vector<std::string> args, const Environment& env,
               const std::function<bool()>& ready);

    // The environment every program in the root gets from this compositor.
    virtual Environment rootEnvironment() const;

    static constexpr const char* kRootRuntime = "/run/kova/runtime";

  private:
    std::string name_;
    RootLease lease_;
    std::filesystem::path shared_;
    std::filesystem::path socket_;
    std::unique_ptr<Program> server_;
};

}  // namespace e2e::wayland
