// The options window as a person meets it: where its controls are, and the
// settings it saves taken up by the saver.
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Files.h"
#include "PictureFiles.h"
#include "SettingsStore.h"
#include "storage/modCrypt.h"
#include "support/E2ETest.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Wait.h"
#include "toolkit/DriveListBox.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

using fixtures::setSetting;
using fixtures::setting;

const char* const Title = "Mirovanta screensaver options";
constexpr int ScreenWidth = 800, ScreenHeight = 600;
// Xvfb runs at 96 DPI.
constexpr int TwipsPerPixel = 15;

QRect twips(int left, int top, int width, int height) {
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                 height / TwipsPerPixel);
}

// The smallest rectangle of pure white pixels inside `area`.
QRect whiteBounds(const QImage& image, const QRect& area) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.valid(x, y) && sameColour(pixelAt(image, x, y), qRgb(255, 255, 255), 0)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// Whether a pixel clearly darker than the window's background lies within
// `reach` pixels of (x, y) along the row (across a vertical edge) or the
// column (across a horizontal one).
bool edgeNear(const QImage& image, QPoint at, bool vertical, int reach = 2) {
    const QRgb background = pixelAt(image, 2, 2);
    for (int d = -reach; d <= reach; ++d) {
        const QPoint p = vertical ? at + QPoint(d, 0) : at + QPoint(0, d);
        if (!image.valid(p)) continue;
        const QRgb c = pixelAt(image, p.x(), p.y());
        if (qGray(c) + 20 < qGray(background)) return true;
    }
    return false;
}

class Options : public E2ETest {
  protected:
    Options() : E2ETest({ScreenWidth, ScreenHeight, 24}) {}
    void SetUp() override {
        E2ETest::SetUp();
        home.applyToProcess();
        // Copies of the programs side by side in a directory of the
        // test's own, as an install lays them out.
        programDir = home.root() / "program";
        fs::create_directories(programDir);
        fs::copy_file(optionsPath(), programDir / "options");
        fs::copy_file(kovaPath(), programDir / "kova");
        fs::copy_file(decoderPath(), programDir / "kova-decoder");
        fs::copy_file(fullDecoderPath(), programDir / "kova-decoder-all");
    }
    // A password stored and enabled, as an earlier OK left it.
    void storePassword(const std::string& password) {
        modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                      password);
        setSetting("PasswordEnabled", "1");
    }
    std::string storedPassword() {
        return modCrypt::ReadStoredPassword(modCrypt::PasswordFileDirectory());
    }
    // Clicks OK, which saves and ends the program.
    void clickOK(const WindowInfo& window) {
        const QRect ok = twips(120, 5880, 1335, 375);
        input.click(window.id, ok.center().x(), ok.center().y());
    }
    // Starts options (or `path` with `args`, which runs it) and waits for
    // its window.
    std::optional<WindowInfo> openOptions(std::optional<Program>& program) {
        return openOptions(program, programDir / "options", {});
    }
    std::optional<WindowInfo> openOptions(std::optional<Program>& program, const fs::path& path,
                                          std::vector<std::string> args) {
        program.emplace(start(path, std::move(args)));
        auto window = windows.waitFor(
            [](const WindowInfo& w) { return w.viewable && w.title == Title; }, 20s);
        if (window) {
            // Painted once the dialog's background fills it.
            waitUntil(
                [&] {
                    return whiteBounds(screen.grab(window->id), QRect(24, 48, 150, 170)).isValid();
                },
                5s);
        }
        return window;
    }
    int pixelsOf(QRgb colour) { return countPixels(screen.grab(), colour, {}, 8); }

    // The saver's password prompt: a dialog's grey over the black screen.
    static constexpr QRgb DialogGrey = qRgb(239, 239, 239);
    bool promptOpens() {
        return waitUntil([&] { return pixelsOf(DialogGrey) > 1000; }, 10s);
    }
    // Clicks into the prompt's password box, the widest white on the
    // screen, and types `password` and Enter.
    void answerPrompt(const std::string& password) {
        const QImage shot = screen.grab();
        QPoint middle;
        int widest = 0;
        for (int row = 0; row < shot.height(); ++row) {
            int run = 0;
            for (int column = 0; column < shot.width(); ++column) {
                const bool white = sameColour(pixelAt(shot, column, row), qRgb(255, 255, 255));
                run = white ? run + 1 : 0;
                if (run > widest) {
                    widest = run;
                    middle = QPoint(column - run / 2, row);
                }
            }
        }
        ASSERT_GT(widest, 60) << "no password box in the prompt";
        input.mouseMove(middle.x(), middle.y());
        input.click();
        input.type(password);
        // Each character shows as a dark "*" in the box before Enter goes.
        const QRect box(middle.x() - widest / 2, middle.y(), widest, 14);
        ASSERT_TRUE(waitUntil(
            [&] { return countPixels(screen.grab(box), qRgb(0, 0, 0), {}, 100) > 10; }, 5s))
            << "the typing did not reach the prompt's password box";
        input.key("Return");
    }

    fs::path programDir;
};

TEST_F(Options, TheWindowOpensCentredWithItsControlsWhereTheyBelong) {
    std::optional<Program> options;
    const auto window = openOptions(options);
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    EXPECT_EQ(window->geometry.size(), QSize(200, 423)) << "3000 x 6345 twips";
    EXPECT_EQ(window->geometry.topLeft(), QPoint((ScreenWidth - 200) / 2, (ScreenHeight - 423) / 2))
        << "centred on the screen";

    const QImage shot = screen.grab(window->id);
    std::cerr << "the window as shown: " << saveDebugPng(shot, "options-window") << "\n";

    // The frames: each border where the frame's rectangle says.
    const QRect frames[] = {twips(120, 120, 2775, 3375), twips(120, 3600, 2775, 735),
                            twips(120, 4440, 2775, 1215)};
    for (const QRect& f : frames) {
        const int midY = f.top() + f.height() * 2 / 3;
        EXPECT_TRUE(edgeNear(shot, {f.left(), midY}, true)) << "left border of frame at " << f.y();
        EXPECT_TRUE(edgeNear(shot, {f.right(), midY}, true))
            << "right border of frame at " << f.y();
        EXPECT_TRUE(edgeNear(shot, {f.center().x(), f.bottom()}, false))
            << "bottom border of frame at " << f.y();
    }

    // The white boxes, each filling its control's place inside its frame:
    // the directory list, the seconds box, the check box's square and the
    // two password boxes.
    struct Box {
        const char* name;
        QRect frame;
        QRect place;
        bool wholeWidth;  // false: only the check box's square on the left
    } boxes[] = {
        {"Dir1", frames[0], twips(240, 600, 2295, 2565), true},
        {"txtTime", frames[1], twips(240, 240, 375, 285), true},
        {"chkPassword", frames[2], twips(120, 240, 2535, 255), false},
        {"txtPassword", frames[2], twips(120, 480, 2535, 285), true},
        {"txtReEnter", frames[2], twips(120, 840, 2535, 285), true},
    };
    for (const auto& b : boxes) {
        const QRect place = b.place.translated(b.frame.topLeft());
        // Inside its place the box's white reaches to its border, a few
        // pixels from each edge; just outside there is no white.
        const QRect white = whiteBounds(shot, place);
        ASSERT_TRUE(white.isValid()) << b.name;
        EXPECT_LE(white.left() - place.left(), 3) << b.name;
        EXPECT_LE(white.top() - place.top(), 3) << b.name;
        EXPECT_LE(place.bottom() - white.bottom(), 3) << b.name;
        const int midY = place.center().y();
        EXPECT_FALSE(whiteBounds(shot, QRect(place.left() - 3, midY, 2, 1)).isValid()) << b.name;
        if (b.wholeWidth) {
            EXPECT_LE(place.right() - white.right(), 3) << b.name;
            EXPECT_FALSE(whiteBounds(shot, QRect(place.right() + 2, midY, 2, 1)).isValid())
                << b.name;
        } else {
            EXPECT_LT(white.width(), 20) << b.name << ": a square, the caption beside it";
        }
    }

    // The two buttons side by side along the bottom, captions inside.
    for (const QRect& button : {twips(120, 5880, 1335, 375), twips(1560, 5880, 1335, 375)}) {
        const int midY = button.center().y();
        EXPECT_TRUE(edgeNear(shot, {button.left(), midY}, true)) << "button at " << button.x();
        EXPECT_TRUE(edgeNear(shot, {button.right(), midY}, true)) << "button at " << button.x();
        EXPECT_GT(countPixels(shot, qRgb(0, 0, 0), button.adjusted(20, 5, -20, -5), 100), 10)
            << "caption of the button at " << button.x();
    }
    // "seconds" right of the seconds box.
    const QRect label = twips(720, 270, 615, 255).translated(frames[1].topLeft());
    EXPECT_GT(countPixels(shot, qRgb(0, 0, 0), label, 100), 20);
    EXPECT_TRUE(options->running());
}

TEST_F(Options, WhatIsChosenInTheWindowIsWhatTheSaverShowsAndAsksFor) {
    const fs::path albums = home.root() / "albums";
    const fs::path summer = albums / "summer";
    fs::create_directories(summer);
    fixtures::writePicture(summer / "1.png", {40, 30}, qRgb(255, 0, 0));
    fixtures::writePicture(summer / "2.png", {40, 30}, qRgb(0, 0, 255));
    // Last time the albums were chosen; this time the person goes one down.
    setSetting("PicturePath", albums.string());

    std::optional<Program> options;
    const auto window = openOptions(options);
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    input.focus(window->id);
    input.key("Tab");     // from the drive list to the directory list
    input.key("Down");    // onto "summer", the only directory below
    input.key("Return");  // open it
    input.key("Tab");
    input.type("2");
    input.key("Tab");
    input.key("space");  // check "Enable password": the focus goes to the password
    input.type("Mellon 42");
    input.key("Return");  // on to the second box
    input.type("Mellon 42");
    saveDebugPng(screen.grab(window->id), "options-filled-in");
    const QRect ok = twips(120, 5880, 1335, 375);
    input.click(window->id, ok.center().x(), ok.center().y());
    ASSERT_EQ(options->waitForExit(20s), 0) << options->readStderr();

    EXPECT_EQ(setting("PicturePath"), summer.string());
    EXPECT_EQ(setting("ChangeTime"), "2");
    EXPECT_EQ(setting("PasswordEnabled"), "1");
    EXPECT_EQ(modCrypt::ReadStoredPassword(modCrypt::PasswordFileDirectory()), "Mellon 42");
    EXPECT_FALSE(fs::exists(programDir / "PASSWORD.DAT")) << "nothing beside the programs";

    Program saver = start(programDir / "kova", {"/s"});
    const auto shows = [&](QRgb colour) {
        return waitUntil([&] { return pixelsOf(colour) == 40 * 30; }, 20s);
    };
    ASSERT_TRUE(shows(qRgb(255, 0, 0))) << "the first picture of the directory chosen";
    ASSERT_TRUE(shows(qRgb(0, 0, 255))) << "then the second";
    const auto second = std::chrono::steady_clock::now();
    ASSERT_TRUE(shows(qRgb(255, 0, 0))) << "then the first again";
    // Each change is seen a poll and a screenshot after it happens: a few
    // tens of milliseconds, far less than the half second allowed either way.
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - second);
    EXPECT_GE(interval, 1500ms) << "every 2 seconds, not sooner";
    EXPECT_LE(interval, 2500ms) << "every 2 seconds, not later";

    // Input opens the prompt; only the password typed in options ends it.
    input.key("a");
    ASSERT_TRUE(promptOpens()) << "a key opens the password prompt";
    answerPrompt("mellon 42");
    ASSERT_TRUE(waitUntil([&] { return pixelsOf(DialogGrey) < 1000; }, 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver.running()) << "a wrong password does not end the saver";

    input.key("a");
    ASSERT_TRUE(promptOpens());
    answerPrompt("Mellon 42");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Options, OKWithNothingChangedKeepsAPicturePathNamedInLatin1ByteForByte) {
    // "Frühling" in Latin-1, and below it a directory named with the bytes
    // ff fe: names that are not UTF-8, as an old camera's card has them.
    const fs::path pictures = home.root() / "Fr\xfchling" / "\xff\xfe";
    fs::create_directories(pictures);
    setSetting("PicturePath", pictures.string());
    setSetting("ChangeTime", "10");
    setSetting("PasswordEnabled", "0");
    const fs::path store = home.config() / "kova" / "user.reg";
    const std::string before = fixtures::readFile(store);

    std::optional<Program> options;
    const auto window = openOptions(options);
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    std::cerr << "the names as shown: "
              << saveDebugPng(screen.grab(window->id), "latin-1-directory") << "\n";
    clickOK(*window);
    ASSERT_EQ(options->waitForExit(20s), std::optional<int>(0)) << options->readStderr();
    EXPECT_EQ(setting("PicturePath"), pictures.string()) << "not the working directory";
    EXPECT_EQ(fixtures::readFile(store), before) << "user.reg byte for byte as it was";
}

// Return presses the command button that has the focus, as Space does; in
// another control it presses neither.
TEST_F(Options, ReturnPressesTheFocusedButtonAndNoOtherControlsOne) {
    const struct Case {
        const char* what;
        // Keys from the first control, the drive list, on; "=TEXT" types TEXT.
        std::vector<std::string> keys;
        std::string saved;  // ChangeTime afterwards
    } cases[] = {
        // "8" reaches the seconds box only if Return there ended nothing.
        {"OK", {"Tab", "Tab", "=7", "Return", "=8", "Tab", "Tab", "Tab", "Tab", "Return"}, "78"},
        {"Cancel", {"Tab", "Tab", "=7", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"}, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSetting("PicturePath", home.root().string());
        setSetting("ChangeTime", "10");
        std::optional<Program> options;
        const auto window = openOptions(options);
        ASSERT_TRUE(window) << options->describe() << options->readStderr();
        input.focus(window->id);
        for (const std::string& key : c.keys) {
            if (key[0] == '=') {
                input.type(key.substr(1));
            } else {
                input.key(key);
            }
        }
        EXPECT_EQ(options->waitForExit(20s), std::optional<int>(0)) << "the window stays open";
        EXPECT_EQ(setting("ChangeTime"), c.saved);
    }
}

// The loaded password's selection, its whole text, shows in both boxes the
// same way whether a box has the focus or not, loaded at the start as after
// unticking and ticking the check box.
TEST_F(Options, TheLoadedPasswordsSelectionShowsTheSameWithTheFocusOrWithout) {
    setSetting("PicturePath", home.root().string());
    storePassword("stored");
    // Inside each box, clear of its border, which shows the focus.
    const QRect frame = twips(120, 4440, 2775, 1215);
    const QRect boxes[] = {twips(120, 480, 2535, 285).translated(frame.topLeft()),
                           twips(120, 840, 2535, 285).translated(frame.topLeft())};
    // The selection's colour: blue, far from the white of the box, the
    // black of its stars and the grey of its border.
    const auto selected = [&](const QImage& shot, const QRect& box) {
        int pixels = 0;
        for (int row = box.top() + 3; row <= box.bottom() - 3; ++row) {
            for (int column = box.left() + 3; column <= box.right() - 3; ++column) {
                const QRgb c = pixelAt(shot, column, row);
                if (qBlue(c) > 150 && qBlue(c) > qRed(c) + 80) ++pixels;
            }
        }
        return pixels;
    };
    const struct Path {
        const char* what;
        std::vector<std::string> keys;  // from the first control, the drive list, on
    } paths[] = {
        {"loaded, the focus in the drive list", {}},
        {"the focus in the first box", {"Tab", "Tab", "Tab", "Tab"}},
        {"the focus in the second box", {"Tab", "Tab", "Tab", "Tab", "Tab"}},
        {"unticked and ticked again", {"Tab", "Tab", "Tab", "space", "space"}},
    };
    std::optional<int> shown[2];
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        std::optional<Program> options;
        const auto window = openOptions(options);
        ASSERT_TRUE(window) << options->describe() << options->readStderr();
        input.focus(window->id);
        for (const std::string& key : path.keys) input.key(key);
        // xdotool's keys are through once the last one has done its work;
        // the first path has none, and waits for a look of the window.
        const auto look = [&] { return screen.grab(window->id); };
        QImage shot = look();
        waitUntil(
            [&] {
                const QImage again = look();
                const bool settled = again == shot;
                shot = again;
                return settled && selected(shot, boxes[0]) > 0 && selected(shot, boxes[1]) > 0;
            },
            5s, 200ms);
        saveDebugPng(shot, "selection");
        for (int box = 0; box < 2; ++box) {
            const int pixels = selected(shot, boxes[box]);
            EXPECT_GT(pixels, 200) << "box " << box << ": its text is not shown selected";
            if (!shown[box]) shown[box] = pixels;
            EXPECT_NEAR(pixels, *shown[box], *shown[box] / 10) << "box " << box;
        }
        options->terminate();
    }
}

// A person typing over a stored password: each first character typed into
// a box replaces its whole text, however the focus came there.
struct Retyping {
    const char* name;
    // Keys from the first control, the drive list, on; "=TEXT" types TEXT.
    std::vector<std::string> keys;
};

class OptionsRetyping : public Options, public ::testing::WithParamInterface<Retyping> {};

TEST_P(OptionsRetyping, TheFirstCharacterTypedReplacesTheSelectedPassword) {
    setSetting("PicturePath", home.root().string());
    storePassword("stored");
    std::optional<Program> options;
    const auto window = openOptions(options);
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    input.focus(window->id);
    for (const std::string& key : GetParam().keys) {
        if (key[0] == '=') {
            input.type(key.substr(1));
        } else {
            input.key(key);
        }
    }
    // Enter in the second box is OK: it ends the program only when both
    // boxes hold the same password.
    const auto status = options->waitForExit(10s);
    saveDebugPng(screen.grab(), "after-typing");
    ASSERT_EQ(status, std::optional<int>(0)) << "\"Passwords don't match!\": a typed character "
                                                "went next to the stored text, not over it";
    EXPECT_EQ(storedPassword(), "new");
    EXPECT_EQ(setting("PasswordEnabled"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRetyping,
    ::testing::Values(
        // Loading selects both boxes' text.
        Retyping{"LoadedTextInBothBoxes",
                 {"Tab", "Tab", "Tab", "Tab", "=new", "Tab", "=new", "Return"}},
        // Enter in the first box moves on with the second's text selected.
        Retyping{"EnterInTheFirstBox",
                 {"Tab", "Tab", "Tab", "Tab", "=new", "Return", "=new", "Return"}},
        // Checking the box again selects both and puts the focus in the first.
        Retyping{"CheckingTheBoxAgain",
                 {"Tab", "Tab", "Tab", "space", "space", "=new", "Tab", "=new", "Return"}},
        Retyping{"CheckingTheBoxAgainThenEnter",
                 {"Tab", "Tab", "Tab", "space", "space", "=new", "Return", "=new", "Return"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// "Enable password" ticked and nothing typed, with no password file: the
// saver that follows asks for no password, as the two empty boxes say, and
// never refuses to start from then on. Ticked now, or left ticked without
// its file by an earlier version, for which the saver's refusal names what
// mends it and the options window mends it.
struct NothingTyped {
    const char* name;
    bool leftByAnEarlierVersion;
};

void PrintTo(const NothingTyped& tested, std::ostream* out) { *out << tested.name; }

class OptionsNothingTyped : public Options, public ::testing::WithParamInterface<NothingTyped> {
  protected:
    // Starts the saver and waits for its show of the red picture.
    std::optional<Program> startShow() {
        std::optional<Program> saver(start(programDir / "kova", {"/s"}));
        if (!waitUntil([&] { return pixelsOf(qRgb(255, 0, 0)) == 40 * 30; }, 20s)) return {};
        return saver;
    }
};

TEST_P(OptionsNothingTyped, EnablePasswordWithNothingTypedNeverLocksTheSaverOut) {
    const fs::path pictures = home.root() / "pictures";
    fs::create_directories(pictures);
    fixtures::writePicture(pictures / "1.png", {40, 30}, qRgb(255, 0, 0));
    setSetting("PicturePath", pictures.string());
    setSetting("ChangeTime", "60");
    const fs::path file = modCrypt::PasswordFilePath(modCrypt::PasswordFileDirectory());
    if (GetParam().leftByAnEarlierVersion) {
        setSetting("PasswordEnabled", "1");
        Program refusing = start(programDir / "kova", {"/s"});
        const auto box = windows.findByTitle("Mirovanta screensaver", 20s);
        ASSERT_TRUE(box) << refusing.describe() << refusing.readStderr();
        saveDebugPng(screen.grab(box->id), "refusal");
        input.key("Return");
        EXPECT_EQ(refusing.waitForExit(10s), 1);
        EXPECT_NE(refusing.readStderr().find("set it again in the options program"),
                  std::string::npos)
            << refusing.readStderr();
    }

    std::optional<Program> options;
    const auto window = openOptions(options);
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    if (!GetParam().leftByAnEarlierVersion) {
        input.focus(window->id);
        for (const char* key : {"Tab", "Tab", "Tab", "space"}) input.key(key);
    }
    clickOK(*window);
    ASSERT_EQ(options->waitForExit(20s), std::optional<int>(0)) << options->readStderr();
    EXPECT_EQ(setting("PasswordEnabled"), "1") << "the box as the person left it";
    EXPECT_EQ(fixtures::readFile(file), modCrypt::EncodeCounter(0) + "\r\n")
        << "the empty password, the header alone";

    for (int start = 0; start < 2; ++start) {
        std::optional<Program> saver = startShow();
        ASSERT_TRUE(saver) << "start " << start << ": the show does not start";
        input.key("a");
        EXPECT_EQ(saver->waitForExit(10s), std::optional<int>(0))
            << "start " << start << ": a key ends a show without a password "
            << saver->readStderr();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsNothingTyped,
                         ::testing::Values(NothingTyped{"TickedNow", false},
                                           NothingTyped{"LeftTickedByAnEarlierVersion", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Runs a program in a mount namespace of its own with a stick mounted at
// /mnt/stick, which it pulls out when a line is written to the pipe `ready`:
// a drive the drive list shows that then is not ready. The namespace's
// mount table, as the stick went in, is left in `mounts`.
constexpr char PullOutScript[] = R"(set -e
ready=$1 pulled=$2 stick=$3 mounts=$4
shift 4
mount -t tmpfs kova-e2e /mnt
mkdir /mnt/stick
mount --bind "$stick" /mnt/stick
cat /proc/self/mounts > "$mounts"
( read -r line < "$ready"; umount /mnt/stick; : > "$pulled" ) &
exec "$@"
)";

TEST_F(Options, AStickPulledOutIsNotReadyAndTheListsGoBackToWhereTheyStoodOnTheRoot) {
    const fs::path albums = home.root() / "albums";
    fs::create_directories(albums);
    setSetting("PicturePath", albums.string());
    // The stick's files lie in the build tree: a real disk, where the test's
    // temporary directory may be a memory file system, which is no drive.
    const fs::path stick = artifactDir() / "stick";
    fs::create_directories(stick / "photos");
    const fs::path ready = home.root() / "ready", pulled = home.root() / "pulled",
                   mounts = home.root() / "mounts", script = home.root() / "pull-out.sh";
    ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
    std::ofstream(script) << PullOutScript;

    std::optional<Program> options;
    const auto window =
        openOptions(options, "unshare",
                    {"--user", "--map-root-user", "--mount", "--propagation", "private", "sh",
                     script.string(), ready.string(), pulled.string(), stick.string(),
                     mounts.string(), (programDir / "options").string()});
    if (!window && options->waitForExit(1s)) {
        const std::string said = options->readStderr();
        if (said.rfind("unshare:", 0) == 0 || said.find("mount:") != std::string::npos) {
            GTEST_SKIP() << "no mount namespace of the test's own here: " << said;
        }
    }
    ASSERT_TRUE(window) << options->describe() << options->readStderr();
    const auto offered = toolkit::pickableDrives(fixtures::readFile(mounts));
    if (std::find(offered.begin(), offered.end(), "/mnt/stick") == offered.end()) {
        GTEST_SKIP() << stick << " lies on a file system the drive list does not offer";
    }

    std::ofstream(ready) << "pull\n";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pulled); }, 10s)) << "the stick stays in";
    input.focus(window->id);
    input.key("Down");  // the drive list, first in the tab order: onto the stick
    const auto box = windows.findByTitle("Options", 10s);
    ASSERT_TRUE(box) << "no message box";
    saveDebugPng(screen.grab(box->id), "drive-not-ready");
    input.focus(box->id);
    input.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !windows.findByTitle("Options", 0s); }, 10s));

    clickOK(*window);
    ASSERT_EQ(options->waitForExit(20s), std::optional<int>(0)) << options->readStderr();
    EXPECT_EQ(setting("PicturePath"), albums.string())
        << "the directory list back where it stood on the root drive, not at / itself";
}

TEST_F(Options, WithoutADisplayItSaysSoInOneLine) {
    Program options(programDir / "options", {}, {{"DISPLAY", ":none"}, {"QT_QPA_PLATFORM", "xcb"}});
    const auto status = options.waitForExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    const std::string said = options.readStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("options:"), std::string::npos) << said;
}

}  // namespace
}  // namespace e2e
