/*
 * Runs an X server, Xvfb or nested Xephyr, as a child process and learns its display number
 * through a pipe. The constructors only build the command line; launch() starts the program and
 * blocks until the number arrives or the wait fails. After that, display_ is what clients connect
 * to.
 */
#include "support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace e2e {
namespace {

constexpr auto kStartTimeout = 60s;

// Reads what Xvfb writes to -displayfd once it is listening: the display
// number and a newline. An early exit closes the pipe and ends the wait.
std::string readDisplayNumber(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (text.find('\n') == std::string::npos) {
        // Worked out anew on each pass, so signals and partial reads do not stretch the total
        // wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd ready{fd, POLLIN, 0};
        int rc = poll(&ready, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        char buffer[32];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    // The number may come in pieces, "4" then "2\n", giving "42". Without a newline it may be cut
    // short, so it counts as no answer.
    auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

}  // namespace

XServer::XServer() : XServer(Size{}) {}

XServer::XServer(Size size) : XServer(size, std::vector<std::string>{}) {}

XServer::XServer(Size size, std::vector<std::string> extraArgs) : size_(size) {
    const std::string screen = std::to_string(size.width) + "x" + std::to_string(size.height) +
                               "x" + std::to_string(size.depth);
    Program::Launch xvfb;
    xvfb.path = "Xvfb";
    xvfb.args = {"-screen",   "0",   screen, "-dpi", "96",
                 "-nolisten", "tcp", "-ac",  "-br",  "-noreset"};
    xvfb.args.insert(xvfb.args.end(), extraArgs.begin(), extraArgs.end());
    launch(std::move(xvfb), "Xvfb");
}

XServer::XServer(const XServer& host, Nested nested) : size_(nested.first) {
    Program::Launch xephyr;
    xephyr.path = "Xephyr";
    xephyr.args = std::move(nested.args);
    for (const char* arg : {"-dpi", "96", "-nolisten", "tcp", "-ac", "-br", "-noreset"}) {
        xephyr.args.emplace_back(arg);
    }
    // Xephyr is itself a client of the host, which must be running by now.
    xephyr.env = {{"DISPLAY", host.display()}};
    launch(std::move(xephyr), "Xephyr");
}

void XServer::launch(Program::Launch launch, const std::string& name) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for " + name);
    launch.args.insert(launch.args.begin(), {"-displayfd", "3"});
    launch.passFd = ends[1];
    try {
        server_ = std::make_unique<Program>(std::move(launch));
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    // Our copy of the write end has to go before reading; while it is open, a server that exits
    // early would not end the pipe, and the read would last until the deadline.
    close(ends[1]);
    const std::string number = readDisplayNumber(ends[0]);
    close(ends[0]);
    if (number.empty()) {
        // Done by hand, as ~XServer does not run when a constructor throws.
        server_->terminate();
        throw std::runtime_error(name + " did not start; its log: " + server_->readStderr());
    }
    display_ = ":" + number;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
    // server_ is kept, so the destructor calls terminate() again after an explicit stop().
    if (server_) server_->terminate();
}

Environment XServer::environment() const {
    return {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}};
}

}  // namespace e2e
