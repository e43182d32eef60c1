// The end-to-end harness checked against windows and input whose truth is
// known: plain xcb windows this test makes itself, and small real programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/E2ETest.h"
#include "support/Grabs.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// No such process at all: for a child of the test, that it was reaped.
bool noSuchProcess(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Whether a process that need not be a child of the test has ended. Unlike noSuchProcess it also
// accepts a zombie, since the test cannot reap a process that is not its own.
bool processGone(pid_t pid) {
    // Signal 0 sends nothing and just checks that the process exists. A failure other than ESRCH,
    // such as EPERM, means it is still there.
    if (kill(pid, 0) != 0) return errno == ESRCH;
    // Reparented and dead, but not yet reaped by whoever adopted it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // If the process vanishes between the check above and this read, the text stays empty, no
    // parenthesis is found and it counts as gone.
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The line reads like "123 (sleep) S 1 ...". The name may itself contain spaces or
    // parentheses, so the last ')' is the one that ends it, and the state letter stands two
    // characters further on.
    const auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

class Harness : public E2ETest {
  protected:
    // The tests below depend on this size: the screenshot must measure 800x600 and xdpyinfo must
    // report it.
    Harness() : E2ETest({800, 600, 24}) {}
};

// Checks a grab of the whole screen by counting pixels of each window's colour, then a grab of one
// window by its id.
TEST_F(Harness, ScreenshotShowsWindowsWhereTheyAreInStackingOrder) {
    // Bottom to top; green overlaps red, blue overlaps green.
    const std::vector<TestWindow> painted = {
        {"red", QRect(100, 50, 200, 120), qRgb(255, 0, 0)},
        {"green", QRect(250, 120, 200, 120), qRgb(0, 255, 0)},
        {"blue", QRect(400, 80, 150, 300), qRgb(0, 0, 255)},
    };
    // A new window goes on top of its siblings, so the order of the list is the stacking order
    // that the overlap sums below assume.
    for (const auto& window : painted) makeWindow(x, window);
    ASSERT_TRUE(
        waitUntil([&] { return countPixels(screen.grab(), painted.back().colour) > 0; }, 10s));
    const QImage shot = screen.grab();
    ASSERT_EQ(shot.size(), QSize(800, 600));
    ASSERT_EQ(shot.format(), QImage::Format_RGB32);

    // Red shows 200 * 120 = 24000 pixels less the 50x50 that green covers, so 21500. Green loses
    // 50x120 to blue and shows 18000. Red and blue do not touch, so looking one window up is
    // enough.
    auto area = [](const QRect& r) { return r.width() * r.height(); };
    QRect everything;
    for (size_t i = 0; i < painted.size(); ++i) {
        SCOPED_TRACE(painted[i].title);
        const QRect& placed = painted[i].rect;
        // Only the next window up overlaps this one.
        const QRect hidden =
            i + 1 < painted.size() ? placed.intersected(painted[i + 1].rect) : QRect();
        EXPECT_EQ(countPixels(shot, painted[i].colour, placed), area(placed) - area(hidden));
        EXPECT_EQ(pixelAt(shot, placed.left(), placed.top()), painted[i].colour);
        // Grows to the smallest rectangle around all three windows, here 450x330 at (100, 50),
        // which must equal the bounds of what is not black.
        everything |= placed;
    }
    EXPECT_EQ(pixelAt(shot, 300, 150), painted[1].colour) << "green lies over red";
    // One pixel up and to the left of red's corner, so a picture shifted by a single pixel would
    // show here.
    EXPECT_EQ(pixelAt(shot, 99, 49), qRgb(0, 0, 0)) << "the root is black";
    EXPECT_EQ(nonBlackBounds(shot), everything);

    const auto top = windows.topmostMapped();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title, "blue");
    // Nothing covers the topmost window, so every pixel of its own grab must have its colour.
    const QImage blue = screen.grab(top->id);
    EXPECT_EQ(blue.size(), painted.back().rect.size());
    EXPECT_EQ(countPixels(blue, painted.back().colour), blue.width() * blue.height());

    // The file is read back, which proves that a loadable picture was written at the path
    // returned.
    const auto saved = saveDebugPng(shot, "three windows");
    EXPECT_EQ(QImage(QString::fromStdString(saved.string())).size(), shot.size());
}

TEST_F(Harness, WindowQueriesReportTitlesStateAndOrder) {
    // Between them the windows cover a UTF-8 title, a Latin-1 title held just in WM_NAME, an
    // override-redirect window and one that is never mapped. The Latin-1 byte e9 must be reported
    // as the UTF-8 "é".
    const std::vector<TestWindow> planned = {
        {"Kova – Übersicht", QRect(10, 20, 300, 200), qRgb(40, 40, 40)},
        {"caf\xe9", QRect(50, 60, 100, 100), qRgb(80, 80, 80), TitleProperty::WmName},
        {"popup", QRect(70, 80, 30, 40), qRgb(120, 120, 120), TitleProperty::NetWmName, true},
        {"hidden", QRect(0, 0, 640, 480), qRgb(200, 200, 200), TitleProperty::NetWmName, false,
         false},
    };
    struct Expected {
        std::string title;
        bool mapped, overrideRedirect;
    };
    // Matched to `planned` by index, so both lists must keep the same order.
    const std::vector<Expected> expected = {
        {"Kova – Übersicht", true, false},
        {"café", true, false},
        {"popup", true, true},
        {"hidden", false, false},
    };
    std::vector<xcb_window_t> made;
    for (const auto& window : planned) made.push_back(makeWindow(x, window));

    // Windows that the test did not make are dropped, while the order in which topLevel() reports
    // the rest is kept for the comparison with `made`.
    std::vector<WindowInfo> ours;
    for (const auto& w : windows.topLevel()) {
        if (std::find(made.begin(), made.end(), w.id) != made.end()) ours.push_back(w);
    }
    ASSERT_EQ(ours.size(), made.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(describe(ours[i]));
        EXPECT_EQ(ours[i].id, made[i]) << "stacking order is creation order";
        EXPECT_EQ(ours[i].title, expected[i].title);
        EXPECT_EQ(ours[i].geometry, planned[i].rect);
        EXPECT_EQ(ours[i].mapped, expected[i].mapped);
        // A window is viewable when it and its ancestors are mapped. The root always is, so for a
        // top-level window the two agree.
        EXPECT_EQ(ours[i].viewable, expected[i].mapped);
        EXPECT_EQ(ours[i].overrideRedirect, expected[i].overrideRedirect);
    }
    ASSERT_TRUE(windows.topmostMapped());
    EXPECT_EQ(windows.topmostMapped()->id, made[2]) << "the unmapped window above does not count";

    ASSERT_TRUE(windows.findByTitle("Kova – Übersicht", 1s));
    EXPECT_EQ(windows.findByTitle("Kova – Übersicht", 1s)->id, made[0]);
    EXPECT_EQ(windows.findByTitle("Übersicht", 1s, Windows::Match::Contains)->id, made[0]);
    // The same partial title that Contains just found must not match exactly. The short timeout
    // bounds how long this search for nothing takes.
    EXPECT_FALSE(windows.findByTitle("Übersicht", 200ms, Windows::Match::Exact));

    // One that only appears while the search is waiting.
    std::atomic<bool> searched{false};
    // The thread opens a connection of its own, so that its window comes from another client while
    // the main thread is busy searching.
    std::thread later([&, display = server.display()] {
        // Gives the search time to begin before the window exists.
        std::this_thread::sleep_for(300ms);
        XConnection other(display);
        makeWindow(other, {"late arrival", QRect(5, 5, 10, 10), qRgb(1, 2, 3)});
        // The window lives as long as its connection.
        waitUntil([&] { return searched.load(); }, 60s);
    });
    const auto late = windows.findByTitle("late arrival", 30s);
    // Set whether or not the window was found, so the thread stops waiting and closes its
    // connection. The join has to come before the ASSERT: a failed ASSERT returns from the test,
    // and destroying a thread that is still joinable ends the whole process.
    searched = true;
    later.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->geometry, QRect(5, 5, 10, 10));
}

// Decodes key presses the way a program with a US keymap would: the
// keysym in the first column, or the second with Shift held.
class KeyDecoder {
  public:
    // Fetches the server's whole keymap once; a later change to the keymap is not noticed. The
    // count includes both ends: keycodes 8 to 255 are 248 rows.
    explicit KeyDecoder(const XConnection& x) {
        const xcb_setup_t* setup = xcb_get_setup(x.get());
        first_ = setup->min_keycode;
        auto cookie = xcb_get_keyboard_mapping(
            x.get(), first_, static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1));
        Reply<xcb_get_keyboard_mapping_reply_t> reply(
            xcb_get_keyboard_mapping_reply(x.get(), cookie, nullptr));
        perKeycode_ = reply->keysyms_per_keycode;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        // Copied out, because the keysyms lie inside the reply's own memory.
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }

    // The table is flat, with perKeycode_ entries for each keycode. With a first keycode of 8 and
    // 7 entries each, keycode 38 starts at (38 - 8) * 7 = 210, and its shifted keysym is at 211.
    xcb_keysym_t keysym(const xcb_key_press_event_t& press) const {
        const size_t row = static_cast<size_t>(press.detail - first_) * perKeycode_;
        // A key with no second keysym, such as Return on many keymaps, keeps its first one even
        // with Shift held.
        const bool shifted =
            (press.state & XCB_MOD_MASK_SHIFT) && perKeycode_ > 1 && keysyms_[row + 1] != 0;
        return keysyms_[row + (shifted ? 1 : 0)];
    }

  private:
    xcb_keycode_t first_ = 0;
    size_t perKeycode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
};

// Types and clicks through `input`, and compares that with the events the window itself receives.
TEST_F(Harness, XdotoolInputReachesTheWindow) {
    const QRect rect(120, 90, 300, 200);
    const xcb_window_t w =
        makeWindow(x, {"keys", rect, qRgb(9, 9, 9), TitleProperty::NetWmName, false, true,
                       XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS});
    const KeyDecoder decoder(x);
    std::string typed;
    std::vector<xcb_keysym_t> specialKeys;
    std::vector<xcb_button_press_event_t> clicks;
    // Takes whatever events have arrived without waiting for more. The results pile up in the
    // lists above, so it can be called again and again while polling.
    auto readEvents = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            // The top bit marks events sent by another client with SendEvent. It is masked off so
            // that they are recognised by type too.
            const auto type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto sym = decoder.keysym(*reinterpret_cast<xcb_key_press_event_t*>(event));
                // For printable ASCII the keysym equals the character code, so 'H' is 0x48 in
                // both.
                if (sym >= 0x20 && sym <= 0x7e) {
                    typed += static_cast<char>(sym);
                } else if (sym < 0xffe1 || sym > 0xffee) {  // modifiers are not keys typed
                    specialKeys.push_back(sym);
                }
            } else if (type == XCB_BUTTON_PRESS) {
                clicks.push_back(*reinterpret_cast<xcb_button_press_event_t*>(event));
            }
            // xcb hands over each event in malloc'ed memory that the caller must free.
            std::free(event);
        }
    };

    // Key presses go to the window with the focus, so this has to come before typing.
    input.focus(w);
    const std::string text = "Hello, Kova 42!";
    input.type(text);
    input.key("Return");
    EXPECT_TRUE(waitUntil(
        [&] {
            readEvents();
            // At least as long, not equal: surplus characters end the wait and then fail the
            // comparison below, instead of running into the timeout.
            return typed.size() >= text.size() && !specialKeys.empty();
        },
        10s));
    EXPECT_EQ(typed, text);
    EXPECT_EQ(specialKeys, std::vector<xcb_keysym_t>{0xff0d}) << "Return";

    // The position is relative to the window: (30, 40) inside a window at (120, 90) puts the
    // pointer at (150, 130) on the screen, while the event reports 30 and 40.
    input.click(w, 30, 40, 3);
    EXPECT_EQ(input.pointer(), rect.topLeft() + QPoint(30, 40));
    ASSERT_TRUE(waitUntil(
        [&] {
            readEvents();
            return !clicks.empty();
        },
        10s));
    EXPECT_EQ(clicks[0].detail, 3);
    EXPECT_EQ(clicks[0].event_x, 30);
    EXPECT_EQ(clicks[0].event_y, 40);

    input.mouseMove(700, 500);
    EXPECT_EQ(input.pointer(), QPoint(700, 500));
}

// Runs the same steps for keyboard and pointer: free, grabbed by a second client, and free again
// after the release.
TEST_F(Harness, GrabProbeSeesAGrabHeldByAnotherClient) {
    struct Device {
        const char* name;
        bool (*probe)(const XConnection&);
        uint8_t (*grab)(const XConnection&);
        void (*release)(const XConnection&);
    };
    const Device devices[] = {
        {"keyboard", keyboardGrabbedByOther,
         [](const XConnection& c) {
             Reply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
                 c.get(),
                 xcb_grab_keyboard(c.get(), 0, c.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                   XCB_GRAB_MODE_ASYNC),
                 nullptr));
             // 255 is not a grab status, so a missing reply cannot pass for success.
             return r ? r->status : uint8_t{255};
         },
         [](const XConnection& c) {
             // An ungrab has no reply and may wait in xcb's output buffer. The sync follows
             // because the next probe uses another connection and could otherwise overtake it.
             xcb_ungrab_keyboard(c.get(), XCB_CURRENT_TIME);
             c.sync();
         }},
        {"pointer", pointerGrabbedByOther,
         [](const XConnection& c) {
             Reply<xcb_grab_pointer_reply_t> r(xcb_grab_pointer_reply(
                 c.get(),
                 xcb_grab_pointer(c.get(), 0, c.root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                  XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                 nullptr));
             return r ? r->status : uint8_t{255};
         },
         [](const XConnection& c) {
             xcb_ungrab_pointer(c.get(), XCB_CURRENT_TIME);
             c.sync();
         }},
    };
    // Grabs belong to a client, so the holder needs a connection other than the one that probes.
    XConnection other(server.display());
    for (const auto& device : devices) {
        SCOPED_TRACE(device.name);
        EXPECT_FALSE(device.probe(x));
        EXPECT_FALSE(device.probe(x)) << "the probe let go of its own grab";
        ASSERT_EQ(device.grab(other), XCB_GRAB_STATUS_SUCCESS);
        EXPECT_TRUE(device.probe(x));
        device.release(other);
        EXPECT_FALSE(device.probe(x));
    }
    {
        // This client grabs the keyboard and never releases it; its connection simply closes at
        // the end of the block.
        XConnection leaving(server.display());
        ASSERT_EQ(devices[0].grab(leaving), XCB_GRAB_STATUS_SUCCESS);
        EXPECT_TRUE(keyboardGrabbedByOther(x));
    }
    // The server handles the disconnect in its own time, so the end of the grab is polled for.
    EXPECT_TRUE(waitUntil([&] { return !keyboardGrabbedByOther(x); }, 10s))
        << "a grab ends with the client that held it";
}

TEST_F(Harness, ProgramsRunOnTheTestsServerWithTheTestsHomeInItsWorkFolder) {
    Program info = start("xdpyinfo");
    ASSERT_EQ(info.waitForExit(60s), 0) << info.readStderr();
    const std::string out = info.readStdout();
    EXPECT_NE(out.find("800x600 pixels"), std::string::npos) << out;
    EXPECT_NE(out.find("96x96 dots per inch"), std::string::npos) << out;
    EXPECT_NE(out.find("XTEST"), std::string::npos) << "xdotool needs it";

    // One command shows four things at once: the environment, the working folder, the separate
    // stdout and stderr, and the exit code.
    Program shell =
        start("/bin/sh", {"-c", "echo \"$XDG_CONFIG_HOME\"; pwd -P; echo oops >&2; exit 3"});
    EXPECT_EQ(shell.waitForExit(60s), 3);
    // `pwd -P` prints the path with symbolic links resolved, so the expected path is made
    // canonical as well.
    EXPECT_EQ(shell.readStdout(), home.config().string() + "\n" +
                                      std::filesystem::canonical(home.work()).string() + "\n");
    EXPECT_EQ(shell.readStderr(), "oops\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(shell.stdoutPath()));

    // A program that cannot be started is reported by the constructor, not by an exit code later.
    EXPECT_THROW(Program(binDir() / "no-such-program"), std::runtime_error);
}

// The shell prints the pid of a sleep it started in the background, then waits for it, so both are
// running when terminate() is called.
TEST(Program, TerminateEndsTheProgramAndWhatItStarted) {
    Program shell("/bin/sh", {"-c", "sleep 600 & echo $!; wait"});
    // Waiting for the newline ensures that the whole pid has been written, not just its first
    // digits.
    ASSERT_TRUE(waitUntil([&] { return shell.readStdout().find('\n') != std::string::npos; }, 30s));
    const pid_t child = std::stoi(shell.readStdout());
    EXPECT_TRUE(shell.running());
    EXPECT_FALSE(shell.waitForExit(100ms));

    // Death by a signal is reported as a shell does it: 128 + 15 = 143 for SIGTERM. The later
    // waitForExit must give the same value, although the process has already been reaped.
    EXPECT_EQ(shell.terminate(), 128 + SIGTERM);
    EXPECT_FALSE(shell.running());
    EXPECT_EQ(shell.waitForExit(0ms), 128 + SIGTERM);
    EXPECT_TRUE(noSuchProcess(shell.pid())) << "reaped, not a zombie";
    // The sleep is the shell's child, not the test's, so it may linger as a zombie until its new
    // parent reaps it.
    EXPECT_TRUE(waitUntil([&] { return processGone(child); }, 30s)) << "sleep " << child;
}

TEST(XServer, ServersRunSideBySideAndLeaveNothingBehind) {
    const XServer::Size sizes[] = {{640, 480, 24}, {1024, 768, 24}};
    std::vector<std::unique_ptr<XServer>> servers;
    // Both servers are started before either is looked at, so they must settle on different
    // displays.
    for (const auto& size : sizes) servers.push_back(std::make_unique<XServer>(size));
    EXPECT_NE(servers[0]->display(), servers[1]->display());
    for (size_t i = 0; i < servers.size(); ++i) {
        // Closed at the end of each round, so no connection is open when the servers are stopped
        // below.
        XConnection x(servers[i]->display());
        EXPECT_EQ(Screen(x).grab().size(), QSize(sizes[i].width, sizes[i].height));
    }
    for (auto& server : servers) {
        // The display itself may be taken at once by a test running beside
        // this one, so only the process is looked at.
        const pid_t pid = server->pid();
        // The pid is read before stop(), while the server still runs.
        server->stop();
        EXPECT_TRUE(noSuchProcess(pid)) << "stopped and reaped";
    }
}

TEST(TempHome, PointsTheEnvironmentAtItselfAndPutsItBack) {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, as the pointer from getenv may not survive a change to the environment. The
    // placeholder text lets an unset variable be compared as well.
    const std::string original = before ? before : "(unset)";
    std::filesystem::path root;
    {
        TempHome home;
        root = home.root();
        for (const auto& dir : {home.config(), home.data()}) {
            EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
        }
        EXPECT_EQ(home.environment().at("HOME"), root.string());
        EXPECT_EQ(home.environment().at("XDG_DATA_HOME"), home.data().string());
        // Up to here the values were just read from a map; this call changes the test process's
        // own environment.
        home.applyToProcess();
        EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home.config().string());
        // Leaves a file behind, so that removing the home has to cope with a folder that is not
        // empty. The temporary stream closes the file at the end of the statement.
        std::ofstream(home.config() / "written") << "x";
    }
    // The home went out of scope above; its folder must be gone and the variable back to its old
    // value, or unset if it was unset before.
    EXPECT_FALSE(std::filesystem::exists(root));
    const char* after = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(after ? std::string(after) : std::string("(unset)"), original);
}

}  // namespace
}  // namespace e2e
