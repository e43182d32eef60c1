// The password prompt and the lock, as a person and as another program on
// the same display meet them.
#include <xcb/xcb.h>

#include <chrono>
#include <thread>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// Each test starts its own saver process and drives it with keys and mouse input, then judges it
// from outside by what the screen shows, which window is on top, who holds the grabs and how the
// process exits. The saver acts in its own time, so screen changes are waited for with a limit.
// Typing comes only after the prompt has been seen.
class Lock : public SaverE2E {};

TEST_F(Lock, TheRightPasswordEndsTheSaverAndAWrongOneDoesNot) {
    Program saver = startLocked("open sesame");
    ASSERT_TRUE(moveUntilPromptShows()) << "a move after the first second opens the prompt";
    saveDebugPng(screen.grab(), "prompt");

    // Differs from the stored password only in the case of its last letter, so a check that
    // ignored case would end the saver here.
    typePassword("open sesamE");
    // The second in which moves are ignored starts with the Return, and the
    // saver takes the move after it: the move falls into that second however
    // slow the machine is.
    moveMouse();
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s))
        << "a wrong password closes the prompt, and a move right after it does not open it";
    EXPECT_FALSE(waitUntil([&] { return promptShows(); }, 300ms))
        << "mouse moves in the second after a wrong password are ignored";
    EXPECT_TRUE(saver.running());

    // The ignored second began with the Return, before this sleep, so one more full second
    // outlasts it.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(moveUntilPromptShows()) << "a move after that second opens the prompt";
    typePassword("open sesame");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Lock, KeysAndClicksInTheFirstSecondCountAndEscapeCancels) {
    Program saver = startLocked("pw");
    input.key("a");
    ASSERT_TRUE(waitUntil([&] { return promptShows(); }, 5s)) << "a key opens the prompt at once";
    clickIntoBox();
    // The right password is in the field when Escape comes: were Escape to submit it, the saver
    // would exit.
    input.type("pw");
    input.key("Escape");
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s));
    // Leaves time for a mistaken exit to happen; checked at once, a saver about to end would still
    // count as running.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver.running()) << "Escape cancels, it does not submit";
    input.mouseMove(100, 100);
    input.click();
    EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 5s)) << "a click opens the prompt";
}

// With TypeAtOnce the box takes the keys as soon as the prompt opens: the
// key that opens it is the password's first character, and no click comes
// first. Without it, the same keys leave the show locked.
TEST_F(Lock, TypeAtOnceTakesTheKeysWithoutAClickTheFirstOneIncluded) {
    for (const char* typeAtOnce : {"0", "1"}) {
        SCOPED_TRACE(std::string("TypeAtOnce ") + typeAtOnce);
        configureLocked("open sesame");
        setSetting("TypeAtOnce", typeAtOnce);
        Program saver = startSaver();
        ASSERT_TRUE(waitForShow(saver)) << saver.describe();
        input.type("open sesame");
        input.key("Return");
        if (typeAtOnce[0] == '0') {
            EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 5s));
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(saver.running()) << "the keys reached the box without a click";
            continue;
        }
        EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    }
    // After a wrong password the next key opens the prompt again, into its
    // box.
    configureLocked("again");
    setSetting("TypeAtOnce", "1");
    {
        Program saver = startSaver();
        ASSERT_TRUE(waitForShow(saver));
        input.type("wrong");
        input.key("Return");
        ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s)) << "a wrong password ended it";
        EXPECT_TRUE(saver.running());
        input.type("again");
        input.key("Return");
        EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    }
    // A prompt opened by the mouse takes the keys too.
    configureLocked("pw");
    setSetting("TypeAtOnce", "1");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver));
    ASSERT_TRUE(moveUntilPromptShows());
    input.type("pw");
    input.key("Return");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Lock, ReturnPressesThePromptsFocusedButton) {
    Program saver = startLocked("pw");
    input.key("a");
    ASSERT_TRUE(waitUntil([&] { return promptShows(); }, 5s));
    clickIntoBox();
    input.type("pw");
    input.key("Tab");  // onto OK
    input.key("Tab");  // onto Cancel
    input.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !promptShows(); }, 5s)) << "Cancel was not pressed";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver.running()) << "Return on Cancel ran OK";

    input.key("a");
    ASSERT_TRUE(waitUntil([&] { return promptShows(); }, 5s));
    clickIntoBox();
    input.type("pw");
    input.key("Tab");
    input.key("Return");
    EXPECT_EQ(saver.waitForExit(10s), 0) << "OK was not pressed";
}

TEST_F(Lock, ThePromptOpensOverThePictureAndLeavesItWhole) {
    addPicture("1.png", {800, 600}, Qt::blue);
    configureShow("60");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe();
    const auto blue = [&](QRect area) {
        return countPixels(screen.grab(area), qRgb(0, 0, 255), {}, 8);
    };
    const QRect all = primary;
    // Four pixels are cut from each side, so blue at the prompt's very edge does not count against
    // it.
    const QRect prompt = promptRect().adjusted(4, 4, -4, -4);
    // Every pixel has to match: 480,000 of them for an area of 800 by 600. Without this step, the
    // later count of no blue under the prompt could pass on a screen not yet painted.
    ASSERT_TRUE(waitUntil([&] { return blue(all) == all.width() * all.height(); }, 5s))
        << "the picture fills the screen" << saver.describe() << saver.readStderr();

    input.key("a");
    EXPECT_TRUE(waitUntil([&] { return blue(prompt) == 0; }, 5s))
        << "the prompt shows over the picture";
    clickIntoBox();
    input.key("Escape");
    EXPECT_TRUE(waitUntil([&] { return blue(all) == all.width() * all.height(); }, 5s))
        << "where the prompt was, the picture shows again";
    EXPECT_TRUE(saver.running());
}

TEST_F(Lock, AnotherProgramGetsNoKeysAndCannotRiseAboveTheSaver) {
    Program saver = startLocked("pw");
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
    EXPECT_TRUE(pointerGrabbedByOther(x));

    // A second client on the display: a plain window and an override-redirect
    // one, both raised over the saver, both listening for keys.
    XConnection other(server.display());
    // Without the key press mask the server would send this window no such events, and the count
    // at the end would prove nothing.
    const xcb_window_t plain =
        makeWindow(other, {"intruder", QRect(50, 50, 200, 150), qRgb(0, 255, 0),
                           TitleProperty::NetWmName, false, true, XCB_EVENT_MASK_KEY_PRESS});
    const xcb_window_t popup =
        makeWindow(other, {"popup", QRect(500, 50, 200, 150), qRgb(255, 0, 255),
                           TitleProperty::NetWmName, true, true, XCB_EVENT_MASK_KEY_PRESS});
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t w : {plain, popup}) {
        xcb_configure_window(other.get(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // Focus ends on the popup, the last in the loop, so typed keys would go there if no grab
        // held them.
        xcb_set_input_focus(other.get(), XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    }
    // XCB buffers requests, so they have to reach the server before the typing starts.
    other.sync();
    input.mouseMove(100, 100);
    input.type("secret");

    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage shot = screen.grab();
            return countPixels(shot, qRgb(0, 255, 0), {}, 8) == 0 &&
                   countPixels(shot, qRgb(255, 0, 255), {}, 8) == 0;
        },
        5s))
        << "another window shows above the saver";
    const auto top = windows.topmostMapped();
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->pid, static_cast<std::uint32_t>(saver.pid()));

    int keys = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(other.get())) {
        // The top bit marks events sent by another client: 0x82 masked gives 2, a key press, so
        // those count too.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) ++keys;
        std::free(event);
    }
    EXPECT_EQ(keys, 0) << "the other program received typed keys";
    EXPECT_TRUE(saver.running());
}

}  // namespace
}  // namespace e2e
