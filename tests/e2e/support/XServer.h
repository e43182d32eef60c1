// A private X server (Xvfb) for one test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/Program.h"

namespace e2e {

class XServer {
  public:
    struct Size {
        int width = 1920;
        int height = 1080;
        int depth = 24;
    };

    // Starts Xvfb on a display no other server uses (it picks one itself
    // with -displayfd, so parallel tests never collide) and returns once it
    // accepts connections. One screen of the given size, 96 DPI, a black
    // root window, no TCP, no access control, no reset when the last client
    // leaves. Its log goes to artifactDir(). Throws std::runtime_error when
    // the server does not come up.
    XServer();
    explicit XServer(Size size);
    // With further arguments for Xvfb: `-extension Composite` leaves an
    // extension out.
    XServer(Size size, std::vector<std::string> extraArgs);

    // A nested server (Xephyr) in a window of `host`, for what one Xvfb
    // cannot be: several monitors (`-screen WxH -screen WxH +xinerama`),
    // several X screens (`-screen WxH -screen WxH`), a screen that RandR
    // can resize (`-resizeable`). `args` are Xephyr's; `first` is the size
    // of its first screen.
    struct Nested {
        Size first;
        std::vector<std::string> args;
    };
    XServer(const XServer& host, Nested nested);

    // Stops the server and reaps it.
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    int width() const { return size_.width; }
    int height() const { return size_.height; }
    pid_t pid() const { return server_->pid(); }
    bool running() { return server_->running(); }

    // DISPLAY, and the Qt platform, for a program that is to show its
    // windows on this server.
    Environment environment() const;

    // Ends the server now; the destructor does it otherwise.
    void stop();

  private:
    void launch(Program::Launch launch, const std::string& name);

    Size size_;
    std::string display_;
    std::unique_ptr<Program> server_;
};

}  // namespace e2e
