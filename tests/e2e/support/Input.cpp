/*
 * Turns each action into an xdotool argument list and runs it through one private function, which
 * waits for the exit and throws on failure. Only the pointer position is read straight from the X
 * server, over the test's own connection.
 */
#include "support/Input.h"

#include <stdexcept>

#include "support/Paths.h"
#include "support/Program.h"

namespace e2e {
namespace {

// Between keys: long enough for a program to see each press and release on
// its own, as a person's typing would be.
const std::string kKeyDelayMs = "30";

}  // namespace

void Input::xdotool(const std::vector<std::string>& args) const {
    Program::Launch launch;
    launch.path = "xdotool";
    launch.args = args;
    launch.env = {{"DISPLAY", x_.display()}};
    launch.logDir = artifactDir() / "xdotool";
    Program run(std::move(launch));
    const auto status = run.waitForExit(60s);
    // Three outcomes: 0 returns, another exit status such as 1 throws "failed", and no status
    // after 60 seconds throws "did not finish".
    if (status == 0) return;
    std::string command = "xdotool";
    for (const auto& a : args) command += " " + a;
    throw std::runtime_error(command + (status ? " failed: " : " did not finish: ") +
                             run.readStderr());
}

void Input::mouseMove(int x, int y) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

void Input::mouseMove(xcb_window_t window, int x, int y) const {
    // The window id goes over in decimal: 0x400001 becomes "4194305".
    xdotool(
        {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
}

void Input::click(int button) const { xdotool({"click", std::to_string(button)}); }

void Input::click(xcb_window_t window, int x, int y, int button) const {
    // Two separate xdotool runs: the click lands wherever the pointer is by the second one.
    mouseMove(window, x, y);
    click(button);
}

void Input::key(const std::string& keys) const {
    xdotool({"key", "--delay", kKeyDelayMs, "--", keys});
}

void Input::type(const std::string& text) const {
    // The "--" ends the options, so a text such as "-5" is typed rather than parsed.
    xdotool({"type", "--delay", kKeyDelayMs, "--", text});
}

void Input::focus(xcb_window_t window) const {
    xdotool({"windowfocus", "--sync", std::to_string(window)});
}

QPoint Input::pointer() const {
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x_.get(), xcb_query_pointer(x_.get(), x_.root()), nullptr));
    if (!reply) throw std::runtime_error("cannot query the pointer on " + x_.display());
    return QPoint(reply->root_x, reply->root_y);
}

}  // namespace e2e
