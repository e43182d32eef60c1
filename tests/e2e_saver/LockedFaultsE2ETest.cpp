// With a password asked for, the saver's faults at its start lock the screen
// first: covered and grabbed, the message inside the lock with its icon and
// its words, then the prompt; only the right password ends it, with the
// status the message has always ended the saver with. A password file that
// cannot be read locks with the login password, where kova-auth is there to
// check it.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/ScreenText.h"
#include "support/TestWindow.h"
#include "support/Wait.h"

namespace e2e {
namespace {

constexpr QRgb Desktop = qRgb(0, 160, 0);
const char* const NoPathMessage = "No path is set, run OPTIONS.EXE!";
const char* const NotCorrectMessage = "Time or path settings are not correct!";
const char* const LoginInstead =
    "The password cannot be read, set it again in the options program! Type your login "
    "password.";
// The login password, as the test's PAM service knows it.
const char* const LoginPassword = "Login7pw";

enum class Fault { None, NoPath, PathMissing, NoChangeTime, NegativeSeconds, Damaged, DamagedBom };
enum class Password { Stored, Login, FileMissing, FileEmpty, FileCutShort, FileUnreadable };
enum class Icon { None, Information, Exclamation };

struct LockedFault {
    const char* name;
    Fault fault;
    Password password;
    // The message box's words; null: there is none.
    const char* message;
    Icon icon;
    // What the line above the prompt says at first; null: nothing.
    const char* line;
    int status;
};

void PrintTo(const LockedFault& c, std::ostream* out) { *out << c.name; }

const LockedFault lockedFaults[] = {
    {"NoPath", Fault::NoPath, Password::Stored, NoPathMessage, Icon::Information, nullptr, 1},
    {"PathMissing", Fault::PathMissing, Password::Stored, NotCorrectMessage, Icon::Exclamation,
     nullptr, 1},
    {"NoChangeTime", Fault::NoChangeTime, Password::Stored, NotCorrectMessage, Icon::Exclamation,
     nullptr, 1},
    {"NegativeSeconds", Fault::NegativeSeconds, Password::Stored, NotCorrectMessage,
     Icon::Exclamation, nullptr, 1},
    // The store says nothing, not even whether a password is enabled: the
    // password file that gives one asks for it.
    {"DamagedStore", Fault::Damaged, Password::Stored, NoPathMessage, Icon::Information, nullptr,
     1},
    {"DamagedStoreWithByteOrderMark", Fault::DamagedBom, Password::Stored, NoPathMessage,
     Icon::Information, nullptr, 1},
    {"PathMissingWithTheLoginPassword", Fault::PathMissing, Password::Login, NotCorrectMessage,
     Icon::Exclamation, nullptr, 1},
    {"PathMissingWithAPasswordFileMissing", Fault::PathMissing, Password::FileMissing,
     NotCorrectMessage, Icon::Exclamation, LoginInstead, 1},
    // No fault but the password file: the show runs, locked with the login
    // password, and ends as a show does.
    {"PasswordFileMissing", Fault::None, Password::FileMissing, nullptr, Icon::None, LoginInstead,
     0},
    {"PasswordFileEmpty", Fault::None, Password::FileEmpty, nullptr, Icon::None, LoginInstead, 0},
    {"PasswordFileCutShort", Fault::None, Password::FileCutShort, nullptr, Icon::None, LoginInstead,
     0},
    {"PasswordFileUnreadable", Fault::None, Password::FileUnreadable, nullptr, Icon::None,
     LoginInstead, 0},
};

class LockedFaults : public SaverE2E, public ::testing::WithParamInterface<LockedFault> {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        if (!screenTextReadable()) GTEST_SKIP() << "no OCR program (tesseract) to read the screen";
        makeWindow(x, {"desktop", QRect(0, 0, 800, 600), Desktop});
    }

    void arrange(const LockedFault& c) {
        addPicture("1.png", {40, 30}, Qt::red);
        configureShow("60");
        storePassword("pw");
        switch (c.fault) {
            case Fault::None:
                break;
            case Fault::NoPath:
                setSetting("PicturePath", "");
                break;
            case Fault::PathMissing:
                std::filesystem::remove_all(pictures);
                break;
            case Fault::NoChangeTime:
                setSetting("ChangeTime", "");
                break;
            case Fault::NegativeSeconds:
                setSetting("ChangeTime", "-5");
                break;
            case Fault::Damaged:
            case Fault::DamagedBom:
                std::ofstream(home.config() / "kova" / "user.reg", std::ios::trunc)
                    << (c.fault == Fault::DamagedBom ? "\xef\xbb\xbf" : "")
                    << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\KOVA]\n\"PasswordEnabled\"=\"1\n";
                break;
        }
        switch (c.password) {
            case Password::Stored:
                return;
            case Password::Login:
                setSetting("LoginPassword", "1");
                break;
            case Password::FileMissing:
                std::filesystem::remove(passwordFile());
                break;
            case Password::FileEmpty:
                std::ofstream(passwordFile(), std::ios::trunc);
                break;
            case Password::FileCutShort:
                std::ofstream(passwordFile(), std::ios::trunc) << "Mk4\r\n";
                break;
            case Password::FileUnreadable:
                std::filesystem::remove(passwordFile());
                std::filesystem::create_directory(passwordFile());
                break;
        }
        // kova-auth beside the saver, under a service that knows one login
        // password, handed to it on its standard input.
        std::filesystem::copy_file(binDir() / "kova-auth-test", programDir / "kova-auth");
        const auto check = programDir / "check.sh";
        std::ofstream(check) << "#!/bin/sh\nread -r typed\n[ \"$typed\" = '" << LoginPassword
                             << "' ]\n";
        std::filesystem::permissions(check, std::filesystem::perms::owner_all);
        std::filesystem::create_directory(programDir / "pam.d");
        std::ofstream(programDir / "pam.d/kova")
            << "auth required pam_exec.so expose_authtok " << check.string()
            << "\naccount required pam_permit.so\n";
    }

    std::string rightPassword(const LockedFault& c) const {
        return c.password == Password::Stored ? "pw" : LoginPassword;
    }

    // The message box, shown: a window of the program's title that is not
    // the form, which has the same title and covers the screen.
    std::optional<WindowInfo> messageBox(std::chrono::milliseconds timeout) {
        return windows.waitFor(
            [&](const WindowInfo& w) {
                return w.title == "Mirovanta screensaver" && w.viewable &&
                       w.geometry.width() < primary.width();
            },
            timeout);
    }

    bool desktopShows() { return countPixels(screen.grab(), Desktop, {}, 8) > 0; }

    // The icon on the left of a message box: the information's blue circle
    // or the exclamation's yellow triangle.
    static Icon iconOf(const QImage& box) {
        int blue = 0;
        int yellow = 0;
        for (int y = 0; y < box.height(); ++y) {
            for (int x = 0; x < std::min(box.width(), 60); ++x) {
                const QColor c = box.pixelColor(x, y);
                if (c.blue() > c.red() + 60 && c.blue() > 120) ++blue;
                if (c.red() > 180 && c.green() > 150 && c.blue() < 80) ++yellow;
            }
        }
        if (blue > 40 && blue > yellow) return Icon::Information;
        if (yellow > 40) return Icon::Exclamation;
        return Icon::None;
    }

    // What the line right above the prompt says.
    std::string promptLine() {
        const QRect prompt = promptRect();
        return readScreenText(screen.grab(QRect(QPoint(0, prompt.top() - 26),
                                                QPoint(prompt.right(), prompt.top() - 4))))
            .value_or("");
    }

    // Locked: nothing of the desktop shows, and no other client can have
    // the keyboard.
    void expectLocked(Program& saver, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(saver.running()) << saver.readStderr();
        EXPECT_FALSE(desktopShows()) << "the desktop shows";
        EXPECT_TRUE(keyboardGrabbedByOther(x)) << "the keyboard is not grabbed";
    }
};

TEST_P(LockedFaults, LockFirstThenSayWhyAndEndOnlyWithTheRightPassword) {
    const LockedFault& c = GetParam();
    arrange(c);
    Program saver = startSaver("/s");
    if (c.message) {
        const auto box = messageBox(20s);
        ASSERT_TRUE(box) << saver.readStderr();
        ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 10s));
        // Held by the lock, in the Composite overlay with its covers.
        EXPECT_TRUE(box->inOverlay) << describe(*box);
        // Read until the box is painted whole, where it is now: it settles
        // its size as it shows, and is centred again.
        std::string text;
        Icon icon = Icon::None;
        const bool read = waitUntil(
            [&] {
                const auto now = messageBox(1s);
                if (!now) return false;
                const QImage shot = screen.grab(now->geometry);
                text = readScreenText(shot).value_or("");
                icon = iconOf(shot);
                return icon == c.icon && text.find(plainWords(c.message)) != std::string::npos;
            },
            10s);
        EXPECT_TRUE(read) << "the box reads: " << text << "; its icon: " << static_cast<int>(icon)
                          << "; see " << saveDebugPng(screen.grab(box->geometry), "box").string();
        expectLocked(saver, "with the message");
        input.key("Return");
        // Then the prompt, at once.
        EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 10s)) << "no prompt after the box";
    } else {
        ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
        ASSERT_TRUE(moveUntilPromptShows());
    }
    if (c.line) {
        std::string line;
        EXPECT_TRUE(waitUntil(
            [&] {
                line = promptLine();
                return line.find(plainWords(c.line).substr(0, 40)) != std::string::npos;
            },
            10s))
            << "the prompt's line reads: " << line;
    }
    expectLocked(saver, "with the prompt");
    // A wrong password, and the password of the other kind, end nothing.
    const std::string wrong = c.password == Password::Stored ? LoginPassword : "pw";
    typePassword(wrong);
    EXPECT_FALSE(saver.waitForExit(3s).has_value()) << "a wrong password ended it";
    expectLocked(saver, "after a wrong password");
    answerPrompt(rightPassword(c));
    EXPECT_EQ(saver.waitForExit(30s), c.status) << saver.readStderr();
    if (c.message) {
        EXPECT_NE(saver.readStderr().find(c.message), std::string::npos) << saver.readStderr();
    }
}

INSTANTIATE_TEST_SUITE_P(Lock, LockedFaults, ::testing::ValuesIn(lockedFaults),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
