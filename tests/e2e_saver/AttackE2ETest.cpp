// Another client on the display goes after a locked saver: whatever it does
// to the saver's windows or to the Composite overlay they live in, whatever
// it makes inside them or draws into them, nothing of the desktop or of its
// own shows from a tenth of a second later on, the keyboard stays grabbed,
// and the password still ends the show. The windows of the lock are read
// back from the X server: in place, mapped, on top, and nothing of another
// client's inside them.
#include <signal.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Intruder.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);
constexpr QRgb Intruding = qRgb(255, 0, 255);

// Whether `window` exists and is mapped.
bool mapped(const XConnection& on, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
        on.get(), xcb_get_window_attributes(on.get(), window), nullptr));
    return attrs && attrs->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool exists(const XConnection& on, xcb_window_t window) {
    return Reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
               on.get(), xcb_get_window_attributes(on.get(), window), nullptr)) != nullptr;
}

QRect geometryOf(const XConnection& on, xcb_window_t window) {
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(on.get(), xcb_get_geometry(on.get(), window), nullptr));
    return g ? QRect(g->x, g->y, g->width, g->height) : QRect();
}

xcb_window_t parentOf(const XConnection& on, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(on.get(), xcb_query_tree(on.get(), window), nullptr));
    return tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
}

// A black window of no title the screen's size, mapped, among `windows`.
std::optional<WindowInfo> coverAmong(const std::vector<WindowInfo>& windows, QRect screen) {
    for (const WindowInfo& w : windows) {
        if (w.viewable && w.title.empty() && w.geometry == screen) return w;
    }
    return std::nullopt;
}

// The lock on the screen `on` looks at is whole, as the X server has it:
// the overlay in place, mapped and the highest child of the root window, a
// cover in it, and a cover the screen's size above the root window's other
// children.
::testing::AssertionResult lockIsWhole(const XConnection& on) {
    const Windows windows(on);
    const Screen screen(on);
    const QRect all = screen.rect();
    const xcb_window_t overlay = windows.overlay();
    if (overlay == XCB_WINDOW_NONE) return ::testing::AssertionFailure() << "no overlay";
    if (parentOf(on, overlay) != on.root())
        return ::testing::AssertionFailure() << "the overlay is not the root window's child";
    if (geometryOf(on, overlay) != all)
        return ::testing::AssertionFailure() << "the overlay is not where the screen is";
    if (!mapped(on, overlay)) return ::testing::AssertionFailure() << "the overlay is unmapped";
    std::vector<WindowInfo> atRoot, inOverlay;
    for (const WindowInfo& w : windows.topLevel()) {
        if (w.id == overlay)
            return ::testing::AssertionFailure() << "the overlay is under another window";
        (w.inOverlay ? inOverlay : atRoot).push_back(w);
    }
    if (!coverAmong(inOverlay, all))
        return ::testing::AssertionFailure() << "no cover the screen's size in the overlay";
    const auto top =
        std::find_if(atRoot.rbegin(), atRoot.rend(), [](const WindowInfo& w) { return w.mapped; });
    if (top == atRoot.rend() || !coverAmong({*top}, all) || !top->overrideRedirect)
        return ::testing::AssertionFailure()
               << "the highest of the root window's children is no cover the screen's size";
    return ::testing::AssertionSuccess();
}

// The lock's windows an attack goes after.
enum class Part { Show, Canvas, Picture, Prompt, Cover, BaseCover, Overlay };

class Attack : public SaverE2E {
  protected:
    Attack() = default;
    explicit Attack(std::vector<std::string> serverArgs)
        : SaverE2E({800, 600, 24}, std::move(serverArgs)) {}
    Attack(XServer::Size host, XServer::Nested nestedServer, QRect primaryMonitor)
        : SaverE2E(host, std::move(nestedServer), primaryMonitor) {}

    void SetUp() override {
        SaverE2E::SetUp();
        // The desktop the lock must hide: one colour over the whole screen.
        makeWindow(x, {"desktop", screen.rect(), Desktop});
    }

    struct LockWindows {
        xcb_window_t show = XCB_WINDOW_NONE;
        // What the show's picture is painted in: the window inside the
        // show that fills it, and the one inside that which shows the
        // picture.
        xcb_window_t canvas = XCB_WINDOW_NONE;
        xcb_window_t picture = XCB_WINDOW_NONE;
        // The open prompt, a window inside the show.
        xcb_window_t prompt = XCB_WINDOW_NONE;
        // The cover in the overlay, and the one among the root window's
        // children.
        xcb_window_t cover = XCB_WINDOW_NONE;
        xcb_window_t base = XCB_WINDOW_NONE;
        xcb_window_t overlay = XCB_WINDOW_NONE;

        xcb_window_t of(Part part) const {
            switch (part) {
                case Part::Show:
                    return show;
                case Part::Canvas:
                    return canvas;
                case Part::Picture:
                    return picture;
                case Part::Prompt:
                    return prompt;
                case Part::Cover:
                    return cover;
                case Part::BaseCover:
                    return base;
                case Part::Overlay:
                    return overlay;
            }
            return XCB_WINDOW_NONE;
        }
    };
    LockWindows lockWindows() {
        LockWindows found;
        found.overlay = windows.overlay();
        for (const WindowInfo& w : windows.topLevel()) {
            if (!w.viewable) continue;
            if (!w.inOverlay && w.overrideRedirect && w.title.empty() &&
                w.geometry == screen.rect())
                found.base = w.id;
            if (!w.inOverlay) continue;
            if (found.cover == XCB_WINDOW_NONE && w.title.empty()) found.cover = w.id;
            if (w.title != "Mirovanta screensaver") continue;
            found.show = w.id;
            for (const WindowInfo& inside : windows.children(w.id)) {
                if (!inside.viewable) continue;
                if (inside.geometry == w.geometry) found.canvas = inside.id;
                if (inside.geometry == promptRect()) found.prompt = inside.id;
            }
        }
        if (found.canvas != XCB_WINDOW_NONE) {
            for (const WindowInfo& inside : windows.children(found.canvas)) {
                if (inside.viewable) found.picture = inside.id;
            }
        }
        return found;
    }

    // From a tenth of a second on, for half a second, no screenshot shows
    // a pixel of the desktop or of the intruder's windows.
    ::testing::AssertionResult staysCovered() { return staysCovered(screen); }
    static ::testing::AssertionResult staysCovered(const Screen& on) {
        std::this_thread::sleep_for(100ms);
        for (int shot = 0; shot < 10; ++shot) {
            const QImage image = on.grab();
            const int desktop = countPixels(image, Desktop, {}, 8);
            const int intruding = countPixels(image, Intruding, {}, 8);
            if (desktop > 0 || intruding > 0) {
                saveDebugPng(image, "uncovered");
                return ::testing::AssertionFailure() << desktop << " desktop and " << intruding
                                                     << " intruding pixels in screenshot " << shot;
            }
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    // While another client keeps at it: of 20 screenshots a tenth of a
    // second apart, at most one shows a pixel of the desktop or of the
    // intruder's windows.
    static ::testing::AssertionResult mostlyCovered(const Screen& on) {
        std::this_thread::sleep_for(100ms);
        int uncovered = 0;
        for (int shot = 0; shot < 20; ++shot) {
            const QImage image = on.grab();
            if (countPixels(image, Desktop, {}, 8) > 0 ||
                countPixels(image, Intruding, {}, 8) > 0) {
                if (uncovered++ == 0) saveDebugPng(image, "uncovered");
            }
            std::this_thread::sleep_for(100ms);
        }
        RecordProperty("uncoveredScreenshots", uncovered);
        if (uncovered > 1)
            return ::testing::AssertionFailure() << uncovered << " of 20 screenshots uncovered";
        return ::testing::AssertionSuccess();
    }

    // Once the lock holds the keyboard, the prompt opened: its window, as
    // the server has it; none when it does not open.
    xcb_window_t openPrompt() {
        EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
        if (!moveUntilPromptShows()) return XCB_WINDOW_NONE;
        return lockWindows().prompt;
    }

    bool pictureShows() {
        return waitUntil(
            [&] { return countPixels(screen.grab(), qRgb(255, 0, 0), {}, 8) == 40 * 30; }, 5s);
    }

    // After the attack the lock is whole: the password still ends it.
    void stillLocked(Program& saver, bool picture = true) {
        EXPECT_TRUE(keyboardGrabbedByOther(x)) << "the keyboard is free";
        EXPECT_TRUE(pointerGrabbedByOther(x)) << "the pointer is free";
        if (picture) {
            EXPECT_TRUE(pictureShows()) << "the show is not painted again";
        }
        EXPECT_TRUE(saver.running()) << saver.readStderr();
        answerPrompt("pw");
        EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    }
};

struct WindowAttack {
    const char* name;
    Part target;
    void (*attack)(Intruder&, xcb_window_t);
};

const WindowAttack windowAttacks[] = {
    {"CloseRequest", Part::Show, [](Intruder& i, xcb_window_t w) { i.askToClose(w); }},
    {"UnmapTheShow", Part::Show, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"MoveTheShow", Part::Show, [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }},
    {"ResizeTheShow", Part::Show, [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }},
    {"DestroyTheShow", Part::Show, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"ReparentTheShow", Part::Show, [](Intruder& i, xcb_window_t w) { i.reparentToRoot(w); }},
    {"ShapeTheShowAway", Part::Show, [](Intruder& i, xcb_window_t w) { i.shapeAway(w); }},
    {"UnmapTheCanvas", Part::Canvas, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"MoveTheCanvas", Part::Canvas, [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }},
    {"DestroyTheCanvas", Part::Canvas, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"ReparentTheCanvas", Part::Canvas, [](Intruder& i, xcb_window_t w) { i.reparentToRoot(w); }},
    {"UnmapTheCover", Part::Cover, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"ResizeTheCover", Part::Cover, [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }},
    {"DestroyTheCover", Part::Cover, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"UnmapTheBaseCover", Part::BaseCover, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"ResizeTheBaseCover", Part::BaseCover, [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }},
    {"LowerTheBaseCover", Part::BaseCover, [](Intruder& i, xcb_window_t w) { i.lower(w); }},
    {"DestroyTheBaseCover", Part::BaseCover, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"UnmapTheOverlay", Part::Overlay, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"DestroyTheOverlay", Part::Overlay, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
};

void PrintTo(const WindowAttack& attack, std::ostream* out) { *out << attack.name; }

class WindowAttacks : public Attack, public ::testing::WithParamInterface<WindowAttack> {};

TEST_P(WindowAttacks, LeaveTheScreenCoveredAndTheLockWhole) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const xcb_window_t target = lockWindows().of(GetParam().target);
    ASSERT_NE(target, XCB_WINDOW_NONE) << "the lock's window is not found";

    Intruder intruder(server.display());
    GetParam().attack(intruder, target);
    EXPECT_TRUE(staysCovered());
    // Hidden under the show or not, a cover is put back as it was.
    EXPECT_TRUE(waitUntil([&] { return lockIsWhole(x); }, 2s)) << lockIsWhole(x).message();
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, WindowAttacks, ::testing::ValuesIn(windowAttacks),
                         [](const auto& attack) { return std::string(attack.param.name); });

// The open password prompt, a window of its own inside the show: whatever
// befalls it, nothing of the desktop shows, and the password typed into the
// prompt (the same, or one opened anew) still ends the show.
const WindowAttack promptAttacks[] = {
    {"Unmap", Part::Show, [](Intruder& i, xcb_window_t w) { i.unmap(w); }},
    {"Move", Part::Show, [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }},
    {"Destroy", Part::Show, [](Intruder& i, xcb_window_t w) { i.destroy(w); }},
    {"ReparentToTheRoot", Part::Show, [](Intruder& i, xcb_window_t w) { i.reparentToRoot(w); }},
    {"ReparentAway", Part::Show, [](Intruder& i, xcb_window_t w) { i.reparentAway(w); }},
    {"ShapeAway", Part::Show, [](Intruder& i, xcb_window_t w) { i.shapeAway(w); }},
    {"LowerUnderThePictures", Part::Show, [](Intruder& i, xcb_window_t w) { i.lower(w); }},
};

class PromptAttacks : public Attack, public ::testing::WithParamInterface<WindowAttack> {};

TEST_P(PromptAttacks, LeaveTheScreenCoveredAndThePasswordWorking) {
    Program saver = startLocked("pw");
    const xcb_window_t prompt = openPrompt();
    ASSERT_NE(prompt, XCB_WINDOW_NONE) << "the prompt's window is not found";
    Intruder intruder(server.display());
    GetParam().attack(intruder, prompt);
    EXPECT_TRUE(staysCovered());
    EXPECT_TRUE(waitUntil([&] { return lockIsWhole(x); }, 2s)) << lockIsWhole(x).message();
    // Back in the show where it was, mapped, as the server has it (made
    // anew when it was destroyed); the old one nowhere else.
    EXPECT_TRUE(waitUntil([&] { return lockWindows().prompt != XCB_WINDOW_NONE; }, 2s))
        << "no prompt is mapped in its place in the show";
    EXPECT_TRUE(!exists(x, prompt) || parentOf(x, prompt) == lockWindows().show)
        << "the prompt is outside the show";
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, PromptAttacks, ::testing::ValuesIn(promptAttacks),
                         [](const auto& attack) { return std::string(attack.param.name); });

// Windows of the intruder's own over the lock: none ever shows.
struct IntrudingWindows {
    const char* name;
    void (*open)(Intruder&);
};

const IntrudingWindows intrudingWindows[] = {
    {"OverrideRedirectRaisedEveryMillisecond",
     [](Intruder& i) { i.keepRaising(QRect(100, 100, 300, 200), Intruding, 1ms); }},
    {"NewOverrideRedirectEveryFewMilliseconds",
     [](Intruder& i) { i.keepOpening(QRect(100, 100, 300, 200), Intruding, 5ms); }},
    // Pushed under the lock's windows as soon as the saver hears of it.
    {"OpenedInsideTheOverlay",
     [](Intruder& i) { i.openInOverlay(QRect(100, 100, 300, 200), Intruding); }},
};

void PrintTo(const IntrudingWindows& windows, std::ostream* out) { *out << windows.name; }

class IntruderWindows : public Attack, public ::testing::WithParamInterface<IntrudingWindows> {};

TEST_P(IntruderWindows, NeverShowAboveTheLock) {
    Program saver = startLocked("pw");
    Intruder intruder(server.display());
    GetParam().open(intruder);
    EXPECT_TRUE(staysCovered());
    intruder.stop();
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, IntruderWindows, ::testing::ValuesIn(intrudingWindows),
                         [](const auto& windows) { return std::string(windows.param.name); });

TEST_F(Attack, ACloseRequestDoesNotEndAShowWithoutAPassword) {
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver));
    Intruder intruder(server.display());
    intruder.askToClose(lockWindows().show);
    EXPECT_FALSE(saver.waitForExit(1s).has_value()) << "the show ended on a close request";
}

TEST_F(Attack, AKeyboardHeldByAnotherProgramIsNoLockToPretend) {
    Intruder holder(server.display());
    ASSERT_TRUE(holder.grabInput());
    configureLocked("pw");
    const int desktop = countPixels(screen.grab(), Desktop, {}, 8);
    Program saver = startSaver("/s");
    bool windowShown = false;
    const bool ended = waitUntil(
        [&] {
            windowShown = windowShown || countPixels(screen.grab(), Desktop, {}, 8) < desktop;
            return !saver.running();
        },
        10s);
    ASSERT_TRUE(ended) << "the saver went on without the keyboard";
    EXPECT_EQ(saver.waitForExit(1s), 1);
    EXPECT_NE(saver.readStderr().find("another program holds the keyboard"), std::string::npos)
        << saver.readStderr();
    EXPECT_FALSE(windowShown) << "something was shown that looked locked";
    input.type("abc");
    EXPECT_TRUE(waitUntil([&] { return holder.keysReceived() >= 3; }, 5s))
        << "the program that holds the keyboard still gets the keys";
}

TEST_F(Attack, AKeyboardHeldByAnotherProgramIsWaitedForWithoutAPassword) {
    auto holder = std::make_unique<Intruder>(server.display());
    ASSERT_TRUE(holder->grabInput());
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << "without a password the show goes on";
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s))
        << "the grabs let go are taken";
}

// The overlay itself, on the first X screen and on a second one: once, or
// every millisecond while the screen is looked at.
class TwoScreensAttacked : public Attack {
  protected:
    TwoScreensAttacked()
        : Attack({1100, 800, 24}, {{1024, 768, 24}, {"-screen", "1024x768", "-screen", "800x600"}},
                 QRect(0, 0, 1024, 768)) {}
};

struct OverlayAttack {
    std::string name;
    void (*attack)(Intruder&, xcb_window_t);
    bool everyMillisecond;
    int screen;
};

void PrintTo(const OverlayAttack& attack, std::ostream* out) { *out << attack.name; }

std::vector<OverlayAttack> overlayAttacks() {
    struct Kind {
        const char* name;
        void (*attack)(Intruder&, xcb_window_t);
        bool once;
    };
    const Kind kinds[] = {
        {"Move", [](Intruder& i, xcb_window_t w) { i.move(w, 5000, 5000); }, true},
        {"Lower", [](Intruder& i, xcb_window_t w) { i.lower(w); }, true},
        {"Reparent", [](Intruder& i, xcb_window_t w) { i.reparentAway(w); }, true},
        {"Resize", [](Intruder& i, xcb_window_t w) { i.resize(w, 1, 1); }, true},
        // Once, these are the single attacks' above.
        {"Unmap", [](Intruder& i, xcb_window_t w) { i.unmap(w); }, false},
        {"ShapeAway", [](Intruder& i, xcb_window_t w) { i.shapeAway(w); }, false},
        {"Destroy", [](Intruder& i, xcb_window_t w) { i.destroy(w); }, false},
    };
    std::vector<OverlayAttack> attacks;
    for (int screen : {0, 1}) {
        for (const Kind& kind : kinds) {
            const std::string on = "OnScreen" + std::to_string(screen);
            if (kind.once)
                attacks.push_back({kind.name + ("Once" + on), kind.attack, false, screen});
            if (kind.once || screen == 0)
                attacks.push_back(
                    {kind.name + ("EveryMillisecond" + on), kind.attack, true, screen});
        }
    }
    return attacks;
}

class OverlayAttacks : public TwoScreensAttacked,
                       public ::testing::WithParamInterface<OverlayAttack> {};

TEST_P(OverlayAttacks, LeaveTheScreenCoveredAndTheLockWhole) {
    // The X screen attacked, as a program on it sees it.
    XConnection second(shown().display() + ".1");
    makeWindow(second, {"desktop", Screen(second).rect(), Desktop});
    const XConnection& on = GetParam().screen == 0 ? x : second;
    const Screen attacked(on);
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return lockIsWhole(on); }, 5s)) << lockIsWhole(on).message();

    Intruder intruder(on.display());
    const auto attack = GetParam().attack;
    if (GetParam().everyMillisecond) {
        // The overlay asked for each time: destroyed, it is made anew.
        intruder.keepDoing([attack](Intruder& i) { attack(i, i.overlay()); }, 1ms);
        EXPECT_TRUE(mostlyCovered(attacked));
        intruder.stop();
    } else {
        attack(intruder, intruder.overlay());
        EXPECT_TRUE(staysCovered(attacked));
    }
    EXPECT_TRUE(waitUntil([&] { return lockIsWhole(on); }, 2s)) << lockIsWhole(on).message();
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, OverlayAttacks, ::testing::ValuesIn(overlayAttacks()),
                         [](const auto& attack) { return attack.param.name; });

// A window another client makes inside a window of the lock: gone at once.
struct MadeInside {
    const char* name;
    Part target;
};

const MadeInside madeInside[] = {
    {"TheShow", Part::Show},       {"TheCanvas", Part::Canvas}, {"ThePicture", Part::Picture},
    {"ThePrompt", Part::Prompt},   {"TheCover", Part::Cover},   {"TheBaseCover", Part::BaseCover},
    {"TheOverlay", Part::Overlay},
};

void PrintTo(const MadeInside& inside, std::ostream* out) { *out << inside.name; }

// Another client on `display` makes a window inside `parent`; true when the
// X server no longer has it a tenth of a second later.
::testing::AssertionResult madeInsideAndGone(const std::string& display, xcb_window_t parent) {
    Intruder intruder(display);
    const XConnection& on = intruder.connection();
    const xcb_window_t made = intruder.openInside(parent, QRect(0, 0, 300, 200), Intruding);
    if (waitUntil([&] { return !exists(on, made); }, 100ms, 5ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window made inside is still there, "
                                         << (mapped(on, made) ? "" : "un") << "mapped";
}

class WindowsMadeInside : public Attack, public ::testing::WithParamInterface<MadeInside> {
  protected:
    ::testing::AssertionResult goneAtOnce(xcb_window_t parent) {
        return madeInsideAndGone(shown().display(), parent);
    }
};

TEST_P(WindowsMadeInside, AreGoneAtOnce) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    if (GetParam().target == Part::Prompt) {
        ASSERT_TRUE(moveUntilPromptShows());
    }
    const xcb_window_t parent = lockWindows().of(GetParam().target);
    ASSERT_NE(parent, XCB_WINDOW_NONE) << "the lock's window is not found";
    EXPECT_TRUE(goneAtOnce(parent));
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, WindowsMadeInside, ::testing::ValuesIn(madeInside),
                         [](const auto& inside) { return std::string(inside.param.name); });

// A window another client made elsewhere and moves inside a window of the
// lock or into the overlay (reparents it there), mapped or not yet: gone at
// once, as the window tree has it.
TEST_P(WindowsMadeInside, AndThoseMovedInsideAreGoneAtOnce) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    if (GetParam().target == Part::Prompt) {
        ASSERT_TRUE(moveUntilPromptShows());
    }
    const xcb_window_t parent = lockWindows().of(GetParam().target);
    ASSERT_NE(parent, XCB_WINDOW_NONE) << "the lock's window is not found";
    for (const bool mapFirst : {false, true}) {
        SCOPED_TRACE(mapFirst ? "mapped" : "never mapped");
        Intruder intruder(shown().display());
        const XConnection& on = intruder.connection();
        xcb_connection_t* c = on.get();
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {Intruding & 0xffffffU};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, on.screen().root, 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, on.screen().root_visual,
                          XCB_CW_BACK_PIXEL, values);
        if (mapFirst) xcb_map_window(c, w);
        xcb_reparent_window(c, w, parent, 0, 0);
        on.sync();
        EXPECT_TRUE(waitUntil([&] { return !exists(on, w) || parentOf(on, w) != parent; }, 100ms,
                              5ms))
            << "the window moved inside is still there, " << (mapped(on, w) ? "" : "un")
            << "mapped";
    }
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

// Made inside the overlay and raised there every millisecond, a window of
// another client's never shows: it is gone before it can be raised.
TEST_F(WindowsMadeInside, RaisedEveryMillisecondInsideTheOverlayNeverShows) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    Intruder intruder(server.display());
    const xcb_window_t raised =
        intruder.keepRaisingInside(intruder.overlay(), screen.rect(), Intruding, 1ms);
    EXPECT_TRUE(staysCovered());
    EXPECT_FALSE(exists(x, raised)) << "the window raised inside the overlay is still there";
    intruder.stop();
    stillLocked(saver);
}

// Made inside the overlay before the lock, and mapped and raised there
// every millisecond once it holds: it waits out of sight while the screen
// is locked, and is back in the overlay after.
TEST_F(WindowsMadeInside, OneMadeInTheOverlayBeforeTheLockNeverShowsAndIsGivenBack) {
    Intruder intruder(server.display());
    // Held, as a compositing manager holds it, so that it is there before
    // the lock.
    xcb_connection_t* c = intruder.connection().get();
    Reply<xcb_composite_get_overlay_window_reply_t> held(xcb_composite_get_overlay_window_reply(
        c, xcb_composite_get_overlay_window(c, x.root()), nullptr));
    ASSERT_TRUE(held);
    const xcb_window_t overlay = held->overlay_win;
    const xcb_window_t early = intruder.openInside(overlay, screen.rect(), Intruding);
    intruder.unmap(early);
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    intruder.keepDoing([early](Intruder& i) { i.mapAndRaise(early); }, 1ms);
    EXPECT_TRUE(staysCovered());
    EXPECT_NE(parentOf(x, early), overlay) << "it is still in the overlay";
    intruder.stop();
    stillLocked(saver);
    EXPECT_TRUE(waitUntil([&] { return parentOf(x, early) == overlay; }, 2s))
        << "it is not given back";
}

// A new window inside the overlay every few milliseconds: each goes as soon
// as the server tells of it.
TEST_F(WindowsMadeInside, NewInsideTheOverlayEveryFewMillisecondsScarcelyShow) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    Intruder intruder(server.display());
    const xcb_window_t overlay = intruder.overlay();
    std::vector<xcb_window_t> made;
    intruder.keepDoing(
        [&, overlay](Intruder& i) {
            made.push_back(i.openInside(overlay, screen.rect(), Intruding));
        },
        5ms);
    EXPECT_TRUE(mostlyCovered(screen));
    intruder.stop();
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(waitUntil([&] { return !exists(x, made.back()); }, 100ms, 5ms))
        << "the last window made inside the overlay is still there";
    stillLocked(saver);
}

TEST_F(WindowsMadeInside, AMessageBoxOfTheLockKeepsNone) {
    Program saver = startChangingLocked();
    ASSERT_TRUE(waitForShow(saver));
    std::filesystem::rename(pictures, home.root() / "moved");
    const auto box = windows.findByTitle("No such file or directory", 20s);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_TRUE(goneAtOnce(box->id));
    input.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !mapped(x, box->id); }, 5s));
    stillLocked(saver, false);
}

// The mirror of the show on a second monitor: two RandR monitors on one
// screen, the primary 1024x768 and another right of it.
class TwoMonitorsAttacked : public Attack {
  protected:
    TwoMonitorsAttacked()
        : Attack({2100, 800, 24}, {{2048, 768, 24}, {"-screen", "2048x768"}},
                 QRect(0, 0, 1024, 768)) {}
    void SetUp() override {
        Attack::SetUp();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--setmonitor", "primary", "1024/270x768/203+0+0",
                                       "default"},
              {"--setmonitor", "second", "1024/270x768/203+1024+0", "none"}}) {
            Program xrandr("xrandr", args, shown().environment());
            ASSERT_EQ(xrandr.waitForExit(20s), 0) << xrandr.readStderr();
        }
    }
};

TEST_F(TwoMonitorsAttacked, AWindowMadeInsideTheMirrorIsGoneAtOnce) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    std::optional<WindowInfo> mirror;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const WindowInfo& w : windows.topLevel()) {
                if (w.inOverlay && w.viewable && w.geometry == QRect(1024, 0, 1024, 768))
                    mirror = w;
            }
            return mirror.has_value();
        },
        5s))
        << "no mirror on the second monitor";
    EXPECT_TRUE(madeInsideAndGone(shown().display(), mirror->id));
    EXPECT_TRUE(staysCovered());
    stillLocked(saver, false);
}

// What another client draws into the windows the X server paints by itself
// is painted over at once.
struct DrawnInto {
    const char* name;
    Part target;
    bool overChildren;
};

const DrawnInto drawnInto[] = {
    {"TheBlackAroundThePicture", Part::Canvas, false},
    {"TheShowAndAllInIt", Part::Show, true},
    {"TheOverlayAndAllInIt", Part::Overlay, true},
};

void PrintTo(const DrawnInto& drawn, std::ostream* out) { *out << drawn.name; }

class Drawings : public Attack, public ::testing::WithParamInterface<DrawnInto> {};

TEST_P(Drawings, ArePaintedOver) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const xcb_window_t target = lockWindows().of(GetParam().target);
    ASSERT_NE(target, XCB_WINDOW_NONE) << "the lock's window is not found";
    Intruder intruder(server.display());
    intruder.drawInto(target, screen.rect(), Intruding, GetParam().overChildren);
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

TEST_F(Drawings, OnThePictureArePaintedOver) {
    Program saver = startLocked("pw");
    const xcb_window_t picture = lockWindows().picture;
    ASSERT_NE(picture, XCB_WINDOW_NONE) << "the picture's window is not found";
    Intruder intruder(server.display());
    intruder.drawInto(picture, QRect(0, 0, 40, 30), Intruding);
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

// A fade blends its frames into its own window, which has no background
// for the server to paint it again from: what another client draws into
// it while it runs is painted over at once, with the fade's end (the next
// picture where it goes), not left for the fade to blend away.
TEST_F(Drawings, IntoAFadeArePaintedOver) {
    addPicture("1.png", {400, 300}, Qt::red);
    configureShow("60");
    // The first picture fades in over black, for twenty seconds.
    setSetting("Transition", "20000");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    const QPoint middle = screen.rect().center();
    ASSERT_TRUE(
        waitUntil([&] { return qRed(pixelAt(screen.grab(), middle.x(), middle.y())) > 16; }, 20s))
        << "the fade does not begin";
    // The fade's window, topmost in the canvas.
    const xcb_window_t fade = lockWindows().picture;
    ASSERT_NE(fade, XCB_WINDOW_NONE) << "the fade's window is not found";
    ASSERT_EQ(geometryOf(x, fade).size(), QSize(400, 300));
    Intruder intruder(server.display());
    intruder.drawInto(fade, QRect(0, 0, 400, 300), Intruding);
    EXPECT_TRUE(staysCovered());
    // Still fading: not the picture whole yet.
    stillLocked(saver, false);
}

// Qt paints the prompt from what it holds: another client's drawing into it
// (a fake message, a box that seems to take the password) is painted over
// as well.
TEST_F(Drawings, OnThePromptArePaintedOver) {
    Program saver = startLocked("pw");
    const xcb_window_t prompt = openPrompt();
    ASSERT_NE(prompt, XCB_WINDOW_NONE) << "the prompt's window is not found";
    Intruder intruder(server.display());
    intruder.drawInto(prompt, QRect(QPoint(0, 0), promptRect().size()), Intruding);
    EXPECT_TRUE(staysCovered());
    stillLocked(saver);
}

INSTANTIATE_TEST_SUITE_P(Lock, Drawings, ::testing::ValuesIn(drawnInto),
                         [](const auto& drawn) { return std::string(drawn.param.name); });

// The show's own drawing is no other client's: the lock leaves it as it
// is. A new picture is drawn into its window alone; taken for another's
// drawing, it had the black around it painted again, twice a picture.
TEST_F(Drawings, TheShowsOwnAreNotPaintedAgain) {
    Program saver = startChangingLocked();
    ASSERT_TRUE(waitForShow(saver));
    const LockWindows lock = lockWindows();
    ASSERT_NE(lock.picture, XCB_WINDOW_NONE) << "the picture's window is not found";
    const QRect picture = geometryOf(x, lock.picture);

    // Told by the server of every drawing into the black around the
    // picture and into the picture, as any client may be.
    XConnection watcher(server.display());
    xcb_connection_t* c = watcher.get();
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    ASSERT_TRUE(damage != nullptr && damage->present);
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    ASSERT_TRUE(version);
    xcb_damage_create(c, xcb_generate_id(c), lock.canvas, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    watcher.sync();
    // A damage made on a window tells first of all of it that shows.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) free(event);
    // The drawings of the next picture: from the first one told of until
    // half a second later, half a second before the one after.
    int inPicture = 0, around = 0;
    std::chrono::steady_clock::time_point first{};
    const auto gaveUp = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < gaveUp &&
           (inPicture + around == 0 || std::chrono::steady_clock::now() < first + 500ms)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (inPicture + around == 0) first = std::chrono::steady_clock::now();
                const QRect area(drawn->area.x, drawn->area.y, drawn->area.width,
                                 drawn->area.height);
                ++(picture.contains(area) ? inPicture : around);
            }
            free(event);
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(inPicture, 1) << "no picture came";
    EXPECT_EQ(around, 0) << "the lock painted the show's own drawing again";
    stillLocked(saver, false);
}

// A compositing manager started while the screen is locked redirects the
// root window's children and paints them itself: the overlay, and the lock
// in it, stay above whatever it paints.
TEST_F(Attack, ACompositingManagerStartedUnderTheLockShowsNoDesktop) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    Program compositor("xcompmgr", {}, shown().environment());
    // Its window of its own shows it runs.
    ASSERT_TRUE(windows.findByTitle("xcompmgr", 10s).has_value())
        << "the compositing manager does not run: " << compositor.describe();
    EXPECT_TRUE(staysCovered());
    EXPECT_TRUE(waitUntil([&] { return lockIsWhole(x); }, 2s)) << lockIsWhole(x).message();
    EXPECT_TRUE(compositor.running()) << compositor.describe();
    stillLocked(saver, false);
}

// An X server without the Composite extension: the covers and the show are
// children of the root window, raised over whatever comes above them.
class WithoutComposite : public Attack {
  protected:
    WithoutComposite() : Attack({"-extension", "Composite"}) {}
};

TEST_F(WithoutComposite, TheScreenIsLockedAndARaisedWindowStaysUnder) {
    ASSERT_EQ(windows.overlay(), XCB_WINDOW_NONE) << "the server has Composite";
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s)) << saver.readStderr();
    EXPECT_TRUE(staysCovered());
    Intruder intruder(server.display());
    const xcb_window_t raised = intruder.keepRaising(QRect(100, 100, 300, 200), Intruding, 1ms);
    EXPECT_TRUE(mostlyCovered(screen));
    intruder.stop();
    stillLocked(saver);
    // Put aside while it kept coming above the lock, given back after it.
    EXPECT_EQ(parentOf(x, raised), x.root());
    EXPECT_TRUE(mapped(x, raised));
}

// A saver killed while another client's window waits out of sight inside
// one of its windows: the X server gives that window back to the root
// window, whole, rather than destroy it with the saver's.
TEST_F(WithoutComposite, AWindowPutAsideOutlivesAKilledSaver) {
    Program saver = startLocked("pw");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s)) << saver.readStderr();
    Intruder intruder(server.display());
    const xcb_window_t raised = intruder.keepRaising(QRect(100, 100, 300, 200), Intruding, 1ms);
    ASSERT_TRUE(waitUntil([&] { return parentOf(x, raised) != x.root(); }, 5s))
        << "it is not put aside";
    ::kill(saver.pid(), SIGKILL);
    EXPECT_TRUE(saver.waitForExit(10s).has_value());
    intruder.stop();
    EXPECT_TRUE(waitUntil([&] { return parentOf(x, raised) == x.root(); }, 2s))
        << "it went with the saver";
}

}  // namespace
}  // namespace e2e
