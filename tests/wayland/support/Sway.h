// sway 1.10 from the Debian 13 root, headless, for one test: outputs of the
// test's sizes with a plain green desktop on them, a keyboard and a mouse
// plugged in, and what a person does and sees there.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "support/Client.h"
#include "support/Compositor.h"

namespace e2e::wayland {

// The desktop's colour: every output's background, and all of it (sway here
// has no bar, no wallpaper and no windows of its own).
inline constexpr QRgb kDesktop = 0xff00ff00;
// What sway shows on every output of a locked session whose locker has gone
// (crashed or killed): it stays locked, in this colour.
inline constexpr QRgb kLockerGone = 0xffff0000;

// An output as sway lists it (swaymsg -t get_outputs).
struct Output {
    std::string name;  // HEADLESS-1
    bool active = false;
    QRect rect;  // where it lies in the layout, in logical pixels
    QSize mode;  // its size in device pixels
    double scale = 1.0;
};

class Sway : public Compositor {
  public:
    struct Options {
        // The outputs, HEADLESS-1, HEADLESS-2, ... in this order, side by
        // side from (0, 0) rightwards, each at scale 1.
        std::vector<QSize> outputs = {{1280, 720}, {1024, 768}};
        // Lines added to the end of sway's configuration.
        std::string extraConfig;
    };

    // Starts sway and returns once every output shows the desktop and the
    // keyboard and mouse are plugged in, with HEADLESS-1 focused (a window
    // opens there). Throws std::runtime_error (with
    // sway's log) when it does not come up.
    Sway();
    explicit Sway(Options options);
    ~Sway() override;

    // swaymsg with `args` (SWAYSOCK set). Returns what it printed; throws
    // std::runtime_error when it fails (a command sway refused among them).
    std::string swaymsg(const std::vector<std::string>& args) const;

    // The outputs as sway lists them now, in its order.
    std::vector<Output> outputs() const;
    // The one named `name`; throws std::runtime_error when there is none.
    Output output(const std::string& name) const;

    // What grim captures (wlr-screencopy, no cursor): every output as laid
    // out, the picture's (0, 0) at the layout's top left corner, pixels
    // between outputs transparent; or one output, in its device pixels.
    // Throws std::runtime_error when grim fails.
    QImage screenshot() const;
    QImage screenshot(const std::string& output) const;

    // wtype: types `text` (any characters: wtype adds what the keymap
    // lacks), presses and releases the key named `keysym` ("Return",
    // "Escape", "BackSpace"), or runs with `args` as they are
    // ({"-M", "ctrl", "u", "-m", "ctrl"}). The keys go to what has the
    // keyboard focus: the lock's surface while the session is locked.
    // Throw std::runtime_error when wtype fails.
    void type(const std::string& text) const;
    void key(const std::string& keysym) const;
    void wtype(const std::vector<std::string>& args) const;

    // The seat's cursor to (x, y) of the layout, and a click there
    // (press and release; "button1" is the left button, "button3" the
    // right). The surface under the cursor receives them as from a mouse.
    void moveCursor(int x, int y) const;
    void click(const std::string& button = "button1") const;

    // Adds an output while sway runs (of sway's default size for a new
    // headless output) and returns its name once it is listed as active.
    std::string createOutput() const;
    // Takes the output away as if it were unplugged.
    void removeOutput(const std::string& name) const;

  protected:
    Environment rootEnvironment() const override;

  private:
    static constexpr const char* kRootSwaysock = "/run/kova/runtime/sway-ipc.sock";

    bool showsDesktop(std::size_t expectedOutputs) const;
    // Before input is sent: what sway told the devices' client is read.
    void drainDevices() const;

    std::unique_ptr<SeatDevices> devices_;
};

}  // namespace e2e::wayland
