// XScreenSaver's window mode: the show painted into a window another client
// made, with no window, grabs or password of the saver's own.
#include <xcb/xcb.h>

#include <QFile>
#include <QXmlStreamReader>
#include <map>
#include <thread>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// The command line XScreenSaver builds from the shipped settings file for
// the controls set as `chosen` says (by their ids): the fixed arguments,
// then each number's argument with its value for the "%" unless it stands
// at its default, each ticked box's, each menu's chosen option's.
std::vector<std::string> settingsFileCommand(const std::map<QString, QString>& chosen) {
    QFile file(KOVA_SOURCE_DIR "/desktop/kova.xml");
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<std::string> args;
    const auto add = [&](const QString& words) {
        for (const QString& word : words.split(' ', Qt::SkipEmptyParts))
            args.push_back(word.toStdString());
    };
    QXmlStreamReader xml(&file);
    QString menu;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString id = a.value("id").toString();
        const auto it = chosen.find(xml.name() == u"option" ? menu : id);
        const bool set = it != chosen.end();
        if (xml.name() == u"command") {
            add(a.value("arg").toString());
        } else if (xml.name() == u"number" && set && it->second != a.value("default")) {
            add(a.value("arg").toString().replace("%", it->second));
        } else if (xml.name() == u"boolean" && set) {
            add(a.value("arg-set").toString());
        } else if (xml.name() == u"select") {
            menu = id;
        } else if (xml.name() == u"option" && set && it->second == id) {
            add(a.value("arg-set").toString());
        }
    }
    return xml.hasError() ? std::vector<std::string>{} : args;
}

class Embed : public SaverE2E {
  protected:
    // XScreenSaver's window for a display mode: 400 x 300 at (100, 100),
    // green until something paints into it.
    static constexpr QRect Area{100, 100, 400, 300};
    static constexpr QRgb Green = qRgb(0, 255, 0);

    void SetUp() override {
        SaverE2E::SetUp();
        window = makeWindow(xss, {"xscreensaver", Area, Green});
    }

    // Waits until the window shows nothing of its own colour and `colour`
    // in its middle.
    bool waitForPicture(QRgb colour) {
        return waitUntil(
            [&] {
                const QImage shot = screen.grab(window);
                return countPixels(shot, Green, {}, 8) == 0 &&
                       sameColour(pixelAt(shot, 200, 150), colour, 8);
            },
            20s);
    }

    XConnection xss{server.display()};
    xcb_window_t window = XCB_WINDOW_NONE;
};

TEST_F(Embed, PaintsIntoTheGivenWindowTakesNoGrabsAndEndsWhenTheWindowGoes) {
    addPicture("1.png", {200, 100}, Qt::red);
    configureShow("60");
    storePassword("not asked for");
    Program saver = start(programDir / "kova", {"--window-id", std::to_string(window)});
    ASSERT_TRUE(waitForPicture(qRgb(255, 0, 0))) << saver.describe() << saver.readStderr();
    saveDebugPng(screen.grab(), "in-window");

    // Centred in the window, at its own size; nothing outside the window.
    EXPECT_EQ(nonBlackBounds(screen.grab(window), 16), QRect(100, 100, 200, 100));
    EXPECT_EQ(nonBlackBounds(screen.grab(), 16), QRect(200, 200, 200, 100));
    EXPECT_FALSE(keyboardGrabbedByOther(x));
    EXPECT_FALSE(pointerGrabbedByOther(x));
    const auto top = windows.topmostMapped();
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->id, window) << "the saver made a top-level window of its own";

    // Input is the window owner's: a key neither ends the saver nor opens
    // a password prompt.
    input.key("a");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(saver.running());
    EXPECT_EQ(nonBlackBounds(screen.grab(), 16), QRect(200, 200, 200, 100));

    xcb_destroy_window(xss.get(), window);
    xss.sync();
    EXPECT_TRUE(saver.waitForExit(10s).has_value()) << "still running without its window";
}

TEST_F(Embed, AWaylandSessionLeavesTheXWindowsPaintedIntoAsOnX11) {
    // XWayland's host, say: --window-id and --root are X embedding, whatever
    // compositor WAYLAND_DISPLAY names (here none: it is never reached).
    addPicture("1.png", {200, 100}, Qt::red);
    configureShow("60");
    Program saver = start(programDir / "kova", {"--window-id", std::to_string(window)},
                          {{"WAYLAND_DISPLAY", "kova-no-such-compositor"}});
    ASSERT_TRUE(waitForPicture(qRgb(255, 0, 0))) << saver.describe() << saver.readStderr();
    EXPECT_EQ(nonBlackBounds(screen.grab(window), 16), QRect(100, 100, 200, 100));
    xcb_destroy_window(xss.get(), window);
    xss.sync();
    EXPECT_TRUE(saver.waitForExit(10s).has_value()) << "still running without its window";
}

TEST_F(Embed, TheSettingsFilesCommandSetsTheSeconds) {
    addPicture("1.png", {200, 100}, Qt::red);
    addPicture("2.png", {100, 200}, Qt::blue);
    configureShow("600");
    const std::vector<std::string> command =
        settingsFileCommand({{"seconds", "1"}, {"fade", "0"}, {"blank", "0"}});
    ASSERT_EQ(command, (std::vector<std::string>{"--root", "--seconds", "1"}));

    // XScreenSaver names its window in the environment.
    Program saver =
        start(programDir / "kova", command, {{"XSCREENSAVER_WINDOW", std::to_string(window)}});
    ASSERT_TRUE(waitForPicture(qRgb(255, 0, 0))) << saver.describe() << saver.readStderr();
    EXPECT_TRUE(waitForPicture(qRgb(0, 0, 255)))
        << "the next picture after the settings file's seconds, not ChangeTime's";
}

TEST_F(Embed, TheSwitchesCountFirstOnTheLineOnlyElseTheShowIsTheOrdinaryOne) {
    addPicture("1.png", {200, 100}, Qt::red);
    configureShow("60");
    // As an idle watcher's command, with XScreenSaver's window named: the
    // show of "/s", which covers the screen, takes the input, and ends on a
    // key.
    Program saver = start(programDir / "kova", {"/s", "--root"},
                          {{"XSCREENSAVER_WINDOW", std::to_string(window)}});
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 10s)) << "no keyboard grab";
    const auto top = windows.topmostMapped();
    ASSERT_TRUE(top.has_value());
    EXPECT_NE(top->id, window) << "painted into XScreenSaver's window";
    input.key("a");
    EXPECT_EQ(saver.waitForExit(10s), std::optional<int>(0)) << saver.describe();
}

TEST_F(Embed, AMalformedWindowIdSaysWhatIsWrongAndHowOneIsWritten) {
    const std::string how =
        "a window id is a number, decimal (4194305) or hexadecimal after 0x (0x400001)\n";
    const struct Case {
        std::vector<std::string> args;
        Environment env;
        std::string said;
    } cases[] = {
        {{"--window-id", "abc"}, {}, "kova: --window-id abc: not a window id; " + how},
        {{"--window-id"}, {}, "kova: --window-id needs the window to paint into: " + how},
        // Judged before the display is looked for.
        {{"-window-id", "12ab"},
         {{"DISPLAY", ":none"}},
         "kova: -window-id 12ab: not a window id; " + how},
        {{"--root"},
         {{"XSCREENSAVER_WINDOW", "window"}},
         "kova: XSCREENSAVER_WINDOW=window: not a window id; " + how},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Program saver = start(programDir / "kova", c.args, c.env);
        EXPECT_EQ(saver.waitForExit(20s), std::optional<int>(2)) << saver.describe();
        EXPECT_EQ(saver.readStderr(), c.said);
        EXPECT_EQ(saver.readStdout(), "");
    }
    const auto top = windows.topmostMapped();
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->id, window) << "a window of the saver's showed";
}

TEST_F(Embed, TheSettingsFilesBoxesAndMenusSetTheShowOverTheStoredValues) {
    addPicture("1.png", {200, 100}, Qt::red);
    std::filesystem::create_directory(pictures / "more");
    addPicture("more/2.png", {100, 200}, Qt::blue);
    configureShow("1");
    setSetting("Captions", "0");
    const std::vector<std::string> command = settingsFileCommand(
        {{"seconds", "10"}, {"subfolders", "1"}, {"captions", "name"}, {"blank", "5"}});
    ASSERT_EQ(command, (std::vector<std::string>{"--root", "--subfolders", "--captions", "1",
                                                 "--blank-after", "5"}));
    Program saver =
        start(programDir / "kova", command, {{"XSCREENSAVER_WINDOW", std::to_string(window)}});
    ASSERT_TRUE(waitForPicture(qRgb(0, 0, 255)))
        << "no picture of the folder below: " << saver.describe() << saver.readStderr();
    // A caption in the window's lower left corner: white letters on black.
    const QImage shot = screen.grab(window);
    const QRect corner(0, Area.height() - 40, Area.width() / 2, 40);
    EXPECT_GT(countPixels(shot, qRgb(255, 255, 255), corner, 60), 10) << "no caption";
    saveDebugPng(shot, "embedded-caption");
    // And black, the saver still running, five seconds after its start.
    EXPECT_TRUE(waitUntil([&] { return nonBlackBounds(screen.grab(window), 16).isNull(); }, 20s))
        << "not blanked";
    EXPECT_TRUE(saver.running());
}

}  // namespace
}  // namespace e2e
