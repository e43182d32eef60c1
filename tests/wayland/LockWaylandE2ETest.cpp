// kova /s on a Wayland compositor: with a password, sway locks the session
// through ext-session-lock-v1 and shows only the saver's surfaces, on every
// output, until the right password; without one the show runs in full-screen
// windows and input ends it; weston, which cannot lock, is refused. Each
// case reads back what sway shows (grim) and how the saver ended.

#include <signal.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "PictureFiles.h"
#include "SettingsStore.h"
#include "storage/modCrypt.h"
#include "support/MemoryScan.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/ScreenText.h"
#include "support/Wait.h"
#include "support/WaylandTest.h"

namespace e2e::wayland {
namespace {

using namespace std::chrono_literals;

// Neither the desktop's green nor the red of a locked session whose locker
// has gone, nor swaylock's yellow here.
constexpr QRgb kPicture = 0xff2040c0;
constexpr QSize kPictureSize{400, 300};
constexpr QRgb kOtherLocker = 0xffffff00;

// Where the form puts the prompt on an output of `size` (logical pixels, at
// scale 1 the output's own): right of the middle by its width and below it by
// twice its height, as far as it still fits.
QRect promptOn(QSize size) {
    const QSize frame(185, 97);
    const int left = std::min(size.width() / 2 + frame.width(), size.width() - frame.width());
    const int top = std::min(size.height() / 2 + 2 * frame.height(), size.height() - frame.height());
    return {QPoint(std::max(0, left), std::max(0, top)), frame};
}

class LockOnWayland : public WaylandTest {
  protected:
    using WaylandTest::WaylandTest;

    void SetUp() override {
        WaylandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        home.applyToProcess();
        pictures = home.root() / "pictures";
        std::filesystem::create_directories(pictures);
        fixtures::writePicture((pictures / "1.png").string(), kPictureSize, QColor(kPicture));
        fixtures::setSetting("PicturePath", pictures.string());
        fixtures::setSetting("ChangeTime", "60");
    }

    void storePassword(const std::string& password) {
        modCrypt::WriteStoredPassword(
            modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), password);
        fixtures::setSetting("PasswordEnabled", "1");
    }

    Program startSaver() { return start(kovaPath(), {"/s"}); }

    // The output shows the picture centred on black (the pointer may be
    // over it), and nothing of the desktop.
    bool showsThePicture(const std::string& name) const {
        const QImage shot = sway->screenshot(name);
        if (shot.isNull()) return false;
        QRect centred(QPoint(), kPictureSize);
        centred.moveCenter(shot.rect().center());
        const int inside = countPixels(shot.copy(centred), kPicture);
        return countPixels(shot, kDesktop) == 0 && countPixels(shot, kLockerGone) == 0 &&
               countPixels(shot, kPicture) == inside &&
               inside > kPictureSize.width() * kPictureSize.height() * 9 / 10;
    }
    bool everyOutputShowsThePicture() const {
        for (const auto& output : sway->outputs()) {
            if (output.active && !showsThePicture(output.name)) return false;
        }
        return true;
    }
    bool waitForShow(Program& saver) {
        return waitUntil([&] { return saver.running() && everyOutputShowsThePicture(); }, 20s);
    }
    bool everyOutputAllOf(QRgb colour) const {
        for (const auto& output : sway->outputs()) {
            const QImage shot = sway->screenshot(output.name);
            if (output.active && countPixels(shot, colour) != shot.width() * shot.height())
                return false;
        }
        return true;
    }

    // Whether `saver` maps a picture's pages: the decoder's memfd, or one
    // it handed to the compositor.
    static bool mapsAPicture(const Program& saver) {
        std::ifstream maps("/proc/" + std::to_string(saver.pid()) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            if (line.find("memfd:kova-picture") != std::string::npos ||
                line.find("memfd:kova-shown") != std::string::npos)
                return true;
        }
        return false;
    }

    // The output the prompt shows on, when it shows on one.
    std::optional<Output> promptOutput() const {
        for (const auto& output : sway->outputs()) {
            if (!output.active) continue;
            const QImage shot =
                sway->screenshot(output.name).copy(promptOn(output.rect.size()).adjusted(4, 4, -4, -4));
            if (countPixels(shot, qRgb(0, 0, 0), {}, 8) < shot.width() * shot.height() / 2)
                return output;
        }
        return std::nullopt;
    }
    // A key opens the prompt; it shows on one output.
    std::optional<Output> openPrompt() {
        std::optional<Output> shown;
        waitUntil(
            [&] {
                sway->key("space");
                shown = promptOutput();
                return shown.has_value();
            },
            10s);
        return shown;
    }
    // The pointer moved about opens it as well (after the show's first
    // second, whose moves are taken for the start's own).
    std::optional<Output> openPromptByPointer() {
        std::optional<Output> shown;
        int step = 0;
        waitUntil(
            [&] {
                ++step;
                sway->moveCursor(300 + (step % 2) * 100, 300);
                shown = promptOutput();
                return shown.has_value();
            },
            10s);
        return shown;
    }
    // Clicks into the prompt's box on `output` and types `password` there.
    void answer(const Output& output, const std::string& password) {
        const QPoint box =
            output.rect.topLeft() + promptOn(output.rect.size()).topLeft() + QPoint(16 + 76, 24 + 10);
        sway->moveCursor(box.x(), box.y());
        sway->click();
        sway->type(password);
        sway->key("Return");
    }

    std::filesystem::path pictures;
};

TEST_F(LockOnWayland, EveryOutputShowsThePictureAndNothingOfTheDesktopUntilTheRightPassword) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    // A wrong password: the prompt closes, the lock stays.
    std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open";
    answer(*prompt, "wrong");
    ASSERT_TRUE(waitUntil([&] { return !promptOutput(); }, 10s)) << "the prompt stays open";
    EXPECT_TRUE(saver.running());
    EXPECT_TRUE(everyOutputShowsThePicture());

    prompt = openPromptByPointer();
    ASSERT_TRUE(prompt) << "the prompt does not open again";
    answer(*prompt, "secret");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.readStderr();
    // Unlocked: the desktop again.
    EXPECT_TRUE(waitUntil([&] { return everyOutputAllOf(kDesktop); }, 10s));
}

TEST_F(LockOnWayland, ASaverKilledLeavesTheSessionLocked) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    ASSERT_EQ(kill(saver.pid(), SIGKILL), 0);
    saver.waitForExit(10s);
    // sway's own locked screen, every output, none of the desktop.
    EXPECT_TRUE(waitUntil([&] { return everyOutputAllOf(kLockerGone); }, 10s));
    sway->key("Return");
    EXPECT_TRUE(everyOutputAllOf(kLockerGone));
}

TEST_F(LockOnWayland, AnOutputAddedWhileLockedShowsThePictureAndOneRemovedIsLetGo) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const std::string added = sway->createOutput();
    EXPECT_TRUE(waitUntil([&] { return showsThePicture(added); }, 10s));
    EXPECT_TRUE(everyOutputShowsThePicture());
    sway->removeOutput(added);
    EXPECT_TRUE(waitUntil([&] { return sway->outputs().size() == 2; }, 10s));
    EXPECT_TRUE(saver.running()) << saver.readStderr();
    EXPECT_TRUE(waitUntil([&] { return everyOutputShowsThePicture(); }, 10s));
}

TEST_F(LockOnWayland, ANewScaleIsAnsweredAndTheOutputStaysCovered) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    // HEADLESS-1 is not the primary: at scale 2 it shows the picture at the
    // same 400 x 300 logical pixels, 800 x 600 of its own.
    sway->swaymsg({"output", "HEADLESS-1", "scale", "2"});
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage shot = sway->screenshot("HEADLESS-1");
            QRect centred(QPoint(), QSize(800, 600));
            centred.moveCenter(shot.rect().center());
            return countPixels(shot, kDesktop) == 0 &&
                   countPixels(shot.copy(centred), kPicture) == 800 * 600 &&
                   countPixels(shot, kPicture) == 800 * 600;
        },
        10s));
    EXPECT_TRUE(saver.running()) << saver.readStderr();
}

TEST_F(LockOnWayland, ThePrimaryOutputResizedGetsThePictureAndThePromptLaidOutAnew) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    // The output sway lists first is the primary, the form's screen.
    const std::string primary = sway->outputs().front().name;
    sway->swaymsg({"output", primary, "mode", "800x600"});
    ASSERT_TRUE(waitUntil([&] { return sway->output(primary).rect.size() == QSize(800, 600); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return everyOutputShowsThePicture(); }, 10s));
    // The prompt where the form puts it on the new size, and it still ends
    // the lock.
    const std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open where it belongs now";
    EXPECT_EQ(prompt->name, primary);
    answer(*prompt, "secret");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.readStderr();
}

TEST_F(LockOnWayland, ThePrimaryUnpluggedTheNextOutputTakesThePictureAndThePrompt) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const std::string primary = sway->outputs().front().name;
    sway->removeOutput(primary);
    ASSERT_TRUE(waitUntil([&] { return sway->outputs().size() == 1; }, 10s));
    const std::string left = sway->outputs().front().name;
    EXPECT_TRUE(waitUntil([&] { return showsThePicture(left); }, 10s));
    const std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open on the output left";
    EXPECT_EQ(prompt->name, left);
    answer(*prompt, "secret");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.readStderr();
}

TEST_F(LockOnWayland, ALockAnotherProgramHoldsIsRefusedWithStatusOne) {
    storePassword("secret");
    Program other = sway->startInRoot("swaylock", {"--color", "ffff00"});
    ASSERT_TRUE(waitUntil([&] { return everyOutputAllOf(kOtherLocker); }, 10s));
    Program saver = startSaver();
    EXPECT_EQ(saver.waitForExit(20s), 1);
    EXPECT_NE(saver.readStderr().find("another program"), std::string::npos)
        << saver.readStderr();
    // The other lock holds as it did.
    EXPECT_TRUE(everyOutputAllOf(kOtherLocker));
    other.terminate();
}

TEST_F(LockOnWayland, WithoutAPasswordTheShowCoversEveryOutputAndAPointerMoveEndsIt) {
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    // A window of its own on each output (the screenshots show them full
    // screen), each keeping the outputs awake.
    const std::string tree = sway->swaymsg({"-t", "get_tree"});
    const auto count = [&](const std::string& what) {
        int found = 0;
        for (auto at = tree.find(what); at != std::string::npos; at = tree.find(what, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("\"app_id\": \"kova\""), 2) << tree;
    EXPECT_EQ(count("\"inhibit_idle\": true"), 2) << tree;
    // Moves in the show's first second are taken for the start's own.
    int step = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            ++step;
            sway->moveCursor(300 + (step % 2) * 100, 300);
            return !saver.running();
        },
        10s));
    EXPECT_EQ(saver.waitForExit(5s), 0) << saver.readStderr();
    EXPECT_TRUE(waitUntil([&] { return everyOutputAllOf(kDesktop); }, 10s));
}

class LockOnWeston : public LockOnWayland {
  protected:
    LockOnWeston() : LockOnWayland(Runs::Weston) {}
};

TEST_F(LockOnWeston, APasswordAskedForWhereNoLockIsOfferedEndsWithStatusOneNamingWhereItWorks) {
    storePassword("secret");
    Program saver = startSaver();
    EXPECT_EQ(saver.waitForExit(20s), 1);
    const std::string said = saver.readStderr();
    EXPECT_NE(said.find("cannot lock"), std::string::npos) << said;
    EXPECT_NE(said.find("sway"), std::string::npos) << said;
}

TEST_F(LockOnWayland, TheLockedSaverMapsNoPicturePage) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    // The compositor holds its copy: neither the decoder's memfd nor the
    // one handed to the compositor is mapped by the saver.
    EXPECT_TRUE(waitUntil([&] { return !mapsAPicture(saver); }, 10s));
    EXPECT_TRUE(everyOutputShowsThePicture());
}

TEST_F(LockOnWayland, ALostConnectionEndsTheSaverAtOnceWithStatusThree) {
    storePassword("secret");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    ASSERT_EQ(kill(sway->pid(), SIGKILL), 0);
    EXPECT_EQ(saver.waitForExit(10s), 3) << saver.readStderr();
    EXPECT_NE(saver.readStderr().find("connection"), std::string::npos) << saver.readStderr();
}

// The primary output (the one sway lists first) at scale 2, and a picture
// wider than it: 1200 x 600 pixels.
class LockOnHiDpi : public LockOnWayland {
  protected:
    Sway::Options swayOptions() const override {
        return {{{1280, 720}, {1024, 768}}, "output HEADLESS-2 scale 2\n"};
    }
    void SetUp() override {
        LockOnWayland::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fixtures::writePicture((pictures / "1.png").string(), {1200, 600}, QColor(kPicture));
    }
};

TEST_F(LockOnHiDpi, ThePictureIsShownAtTheScaledOutputsOwnPixelsAndKeepsItsSizeOnTheOther) {
    storePassword("secret");
    Program saver = startSaver();
    // Fitted to the scaled output's 512 logical pixels across: 1024 x 512 of
    // its own, each painted; on the other output the same 512 x 256 logical
    // pixels, its own there.
    const auto shows = [&](const std::string& name, QSize device) {
        const QImage shot = sway->screenshot(name);
        QRect centred(QPoint(), device);
        centred.moveCenter(shot.rect().center());
        return countPixels(shot, kDesktop) == 0 &&
               countPixels(shot.copy(centred), kPicture) == device.width() * device.height() &&
               countPixels(shot, kPicture) == device.width() * device.height();
    };
    EXPECT_TRUE(waitUntil([&] { return shows("HEADLESS-2", {1024, 512}); }, 20s))
        << saver.readStderr();
    EXPECT_TRUE(shows("HEADLESS-1", {512, 256}));
}

TEST_F(LockOnWeston, WithoutAPasswordTheShowRunsThereToo) {
    Program saver = startSaver();
    // Nothing it shows is refused: the compositor keeps the connection.
    EXPECT_FALSE(waitUntil([&] { return !saver.running(); }, 3s)) << saver.readStderr();
    EXPECT_EQ(saver.readStderr().find("connection"), std::string::npos) << saver.readStderr();
}

// The login password, checked by kova-auth through PAM as on X11: the
// tests' build of kova-auth beside the saver reads the service's rules from
// the pam.d folder beside it.
class LoginOnWayland : public LockOnWayland {
  protected:
    void SetUp() override {
        LockOnWayland::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        programDir = home.root() / "program";
        std::filesystem::create_directories(programDir / "pam.d");
        std::filesystem::copy_file(kovaPath(), programDir / "kova");
        std::filesystem::copy_file(decoderPath(), programDir / "kova-decoder");
        std::filesystem::copy_file(fullDecoderPath(), programDir / "kova-decoder-all");
        std::filesystem::copy_file(binDir() / "kova-auth-test", programDir / "kova-auth");
    }
    void useService(const std::string& rules) { std::ofstream(programDir / "pam.d/kova") << rules; }
    Program startLocked() {
        return start(programDir / "kova", {"/s", "--login-password"}, {{"LC_ALL", "C"}});
    }
    std::filesystem::path programDir;
};

TEST_F(LoginOnWayland, APasswordPamRefusesKeepsTheLockAndSaysWhyOneItAcceptsEndsIt) {
    useService("auth required pam_deny.so\naccount required pam_deny.so\n");
    {
        Program saver = startLocked();
        ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
        std::optional<Output> prompt = openPrompt();
        ASSERT_TRUE(prompt) << "the prompt does not open";
        answer(*prompt, "whatever");
        EXPECT_TRUE(waitUntil(
            [&] {
                return saver.readStderr().find("kova: The login password was not accepted.") !=
                       std::string::npos;
            },
            30s))
            << saver.readStderr();
        EXPECT_TRUE(saver.running());
        EXPECT_TRUE(everyOutputShowsThePicture());
        // The line above the prompt says why, on the prompt's output.
        const QRect box = promptOn(prompt->rect.size());
        const QImage line = sway->screenshot(prompt->name)
                                .copy(QRect(QPoint(box.right() - 120, box.top() - 22),
                                            QPoint(box.right() - 4, box.top() - 10)));
        EXPECT_LT(countPixels(line, qRgb(0, 0, 0), {}, 8), line.width() * line.height() / 2)
            << "the prompt does not say why";
    }
    useService("auth required pam_permit.so\naccount required pam_permit.so\n");
    Program saver = startLocked();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open";
    answer(*prompt, "whatever");
    EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
}

// A fault of the start with a password asked for locks first: every output
// covered, the message's box shown inside the lock in the middle of the
// primary output, its OK taken by Return, Space or a click, then the
// prompt; only the right password ends the saver, with the status the
// message has.
class FaultOnWayland : public LockOnWayland {
  protected:
    void SetUp() override {
        LockOnWayland::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!screenTextReadable()) GTEST_SKIP() << "no OCR program (tesseract) to read the screen";
        storePassword("secret");
        fixtures::setSetting("PicturePath", (home.root() / "gone").string());
    }
    bool covered() const {
        for (const auto& output : sway->outputs()) {
            const QImage shot = sway->screenshot(output.name);
            if (output.active && (shot.isNull() || countPixels(shot, kDesktop) != 0 ||
                                  countPixels(shot, kLockerGone) != 0))
                return false;
        }
        return true;
    }
    // The box: the output whose middle reads the message (the primary, the
    // one sway lists first to its clients), and the box's place there, in
    // the layout's pixels, by its light background on the lock's black.
    std::optional<QRect> box() {
        read.clear();
        for (const auto& output : sway->outputs()) {
            if (!output.active) continue;
            const QImage shot = sway->screenshot(output.name);
            QRect middle(QPoint(), QSize(760, 260));
            middle.moveCenter(shot.rect().center());
            const std::string text = readScreenText(shot.copy(middle)).value_or("");
            read += text + " | ";
            if (text.find(message) == std::string::npos) continue;
            QRect light;
            for (int y = middle.top(); y <= middle.bottom(); ++y) {
                for (int x = middle.left(); x <= middle.right(); ++x) {
                    if (qGray(shot.pixel(x, y)) > 150) light |= QRect(x, y, 1, 1);
                }
            }
            return light.translated(output.rect.topLeft());
        }
        return std::nullopt;
    }
    std::optional<QRect> waitForBox(Program& saver) {
        std::optional<QRect> shown;
        waitUntil(
            [&] {
                shown = box();
                return saver.running() && shown.has_value();
            },
            20s);
        return shown;
    }
    std::optional<Output> waitForPrompt() {
        std::optional<Output> prompt;
        waitUntil(
            [&] {
                prompt = promptOutput();
                return prompt.has_value();
            },
            10s);
        return prompt;
    }

    const std::string message = plainWords("Time or path settings are not correct!");
    std::string read;
};

TEST_F(FaultOnWayland, ItsBoxShowsInsideTheLockTakesTheKeysThenThePromptEndsItWithStatusOne) {
    Program saver = startSaver();
    ASSERT_TRUE(waitForBox(saver)) << "the middle reads: " << read << "\n" << saver.readStderr();
    EXPECT_TRUE(covered()) << "the desktop shows with the box";
    // Keys typed meanwhile go to the box, not to a prompt that is not there.
    sway->type("secret");
    EXPECT_FALSE(saver.waitForExit(2s).has_value()) << "keys behind the box ended it";
    EXPECT_TRUE(box()) << "the box went without its OK";
    sway->key("Return");
    std::optional<Output> prompt = waitForPrompt();
    ASSERT_TRUE(prompt) << "no prompt after the box";
    EXPECT_FALSE(box()) << "the box stays";
    EXPECT_TRUE(covered());

    answer(*prompt, "wrong");
    EXPECT_FALSE(saver.waitForExit(3s).has_value()) << "a wrong password ended it";
    EXPECT_TRUE(covered()) << "the desktop shows after a wrong password";
    prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open again";
    answer(*prompt, "secret");
    EXPECT_EQ(saver.waitForExit(10s), 1) << saver.readStderr();
}

TEST_F(FaultOnWayland, ItsOkIsTakenBySpaceAndByAClickAsOnX11) {
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "a click on OK" : "Space");
        Program saver = startSaver();
        const std::optional<QRect> shown = waitForBox(saver);
        ASSERT_TRUE(shown) << "the middle reads: " << read << "\n" << saver.readStderr();
        if (click) {
            // A click beside the box takes nothing; on OK, at its bottom
            // right, it closes the box.
            sway->moveCursor(shown->left() - 40, shown->top() - 40);
            sway->click();
            EXPECT_FALSE(waitUntil([&] { return promptOutput().has_value(); }, 2s))
                << "a click beside the box went behind it";
            sway->moveCursor(shown->right() - 50, shown->bottom() - 24);
            sway->click();
        } else {
            sway->key("space");
        }
        const std::optional<Output> prompt = waitForPrompt();
        ASSERT_TRUE(prompt) << "no prompt after the box";
        EXPECT_FALSE(box()) << "the box stays";
        answer(*prompt, "secret");
        EXPECT_EQ(saver.waitForExit(10s), 1) << saver.readStderr();
    }
}

// With a picture for each monitor, each output shows its own: the primary
// the list's first, the other the next, each fitted to its output, centred
// on black, and nothing of the desktop; the right password still ends it.
TEST_F(LockOnWayland, WithAPictureForEachMonitorEachOutputShowsItsOwn) {
    constexpr QRgb kSecond = 0xffc08020;
    constexpr QSize kSecondSize{300, 200};
    fixtures::writePicture((pictures / "2.png").string(), kSecondSize, QColor(kSecond));
    fixtures::setSetting("EachMonitor", "1");
    storePassword("secret");
    Program saver = startSaver();
    // The output shows `colour` alone, `size` of it centred, on black.
    const auto shows = [&](const std::string& name, QRgb colour, QSize size) {
        const QImage shot = sway->screenshot(name);
        if (shot.isNull()) return false;
        QRect centred(QPoint(), size);
        centred.moveCenter(shot.rect().center());
        const int inside = countPixels(shot.copy(centred), colour);
        return countPixels(shot, kDesktop) == 0 && countPixels(shot, kLockerGone) == 0 &&
               countPixels(shot, colour) == inside &&
               inside > size.width() * size.height() * 9 / 10;
    };
    const auto eachItsOwn = [&] {
        int first = 0, second = 0;
        for (const auto& output : sway->outputs()) {
            if (!output.active) continue;
            if (shows(output.name, kPicture, kPictureSize)) {
                ++first;
            } else if (shows(output.name, kSecond, kSecondSize)) {
                ++second;
            } else {
                return false;
            }
        }
        return first == 1 && second == 1;
    };
    EXPECT_TRUE(waitUntil([&] { return saver.running() && eachItsOwn(); }, 20s))
        << saver.readStderr();
    // Each output's own picture too is the compositor's to hold.
    EXPECT_TRUE(waitUntil([&] { return !mapsAPicture(saver); }, 10s))
        << "the saver maps a picture's pages";
    std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open";
    answer(*prompt, "secret");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.readStderr();
}

TEST_F(LockOnWayland, ABlankedShowIsBlackOnEveryOutputUntilInputWakesIt) {
    storePassword("secret");
    fixtures::setSetting("BlankAfter", "1");
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    EXPECT_TRUE(waitUntil([&] { return everyOutputAllOf(qRgb(0, 0, 0)); }, 10s))
        << "the show is not blanked";
    sway->key("space");
    EXPECT_TRUE(waitUntil([&] { return everyOutputShowsThePicture(); }, 10s))
        << "the show does not wake";
    EXPECT_TRUE(saver.running());
}

// Letters and digits drawn for this run: text that no program, library or
// file holds by chance.
std::string drawn(std::size_t length) {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(device)];
    return text;
}

// The keys come from the compositor as key codes, are made characters with
// its keymap, and go to the prompt as Qt's key events: none of them
// outlives the attempt in the saver's memory. The figures go to the test's
// output.
TEST_F(LockOnWayland, NoCopyOfAWrongPasswordTypedStaysInTheSaversMemory) {
    if (geteuid() != 0) GTEST_SKIP() << "only root reads the locked saver's memory";
    const std::string stored = "kova" + drawn(12);
    const std::string wrong = "kova" + drawn(16);
    storePassword(stored);
    Program saver = startSaver();
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    const auto copies = [&](const std::string& text) {
        const auto counts = countInMemory(
            saver.pid(), {utf8(text), utf16(text), utf32(text), spread(text, 16)});
        std::cerr << text << ": " << counts[0] << " UTF-8, " << counts[1] << " UTF-16, "
                  << counts[2] << " UTF-32, " << counts[3] << " one character a record\n";
        return counts;
    };
    std::optional<Output> prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open";
    answer(*prompt, wrong);
    ASSERT_TRUE(waitUntil([&] { return !promptOutput(); }, 10s)) << "the attempt was not made";
    for (std::size_t count : copies(wrong)) EXPECT_EQ(count, 0u);
    EXPECT_EQ(copies(stored)[0], 1u)
        << "the stored password lives in one place, and the scan sees the saver's heap";
    prompt = openPrompt();
    ASSERT_TRUE(prompt) << "the prompt does not open again";
    answer(*prompt, stored);
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.readStderr();
}

// The options program is a Wayland client on Wayland, told nothing of Qt's
// platforms; the saver's /c starts it there.
class OptionsOnWayland : public WaylandTest {
  protected:
    bool windowTitled(const std::string& title) const {
        return sway->swaymsg({"-t", "get_tree"}).find("\"name\": \"" + title + "\"") !=
               std::string::npos;
    }
};

TEST_F(OptionsOnWayland, TheOptionsWindowAndMoreOptionsOpenAsWaylandWindows) {
    const Environment noPlatform{{"QT_QPA_PLATFORM", ""}};
    {
        Program options = start(optionsPath(), {}, noPlatform);
        EXPECT_TRUE(waitUntil([&] { return windowTitled("Mirovanta screensaver options"); }, 20s))
            << options.readStderr();
    }
    Program more = start(optionsPath(), {"--more"}, noPlatform);
    EXPECT_TRUE(waitUntil([&] { return windowTitled("Mirovanta screensaver more options"); }, 20s))
        << more.readStderr();
}

TEST_F(OptionsOnWayland, TheSaversConfigureModeOpensTheOptionsWindowThere) {
    home.applyToProcess();
    const std::filesystem::path programDir = home.root() / "program";
    std::filesystem::create_directories(programDir);
    std::filesystem::copy_file(kovaPath(), programDir / "kova");
    std::filesystem::copy_file(optionsPath(), programDir / "options");
    Program saver = start(programDir / "kova", {"/c"}, {{"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(saver.waitForExit(20s), 0) << saver.readStderr();
    EXPECT_TRUE(waitUntil([&] { return windowTitled("Mirovanta screensaver options"); }, 20s));
}

}  // namespace
}  // namespace e2e::wayland
