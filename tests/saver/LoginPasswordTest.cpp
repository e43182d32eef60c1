// The prompt with the login password: which settings ask for it, and an
// attempt that waits for its answer while the form goes on. kova-auth is a
// stand-in here that answers as told; PAM's own answers are the login and
// end-to-end tests'.
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoginWire.h"
#include "RunningProgram.h"
#include "SaverFixture.h"
#include "saver/LoginPassword.h"
#include "storage/modCrypt.h"
#include "toolkit/App.h"

namespace {

using namespace std::chrono_literals;

const std::string NotThisOne = "Not this one.";

class LoginPrompt : public SaverFixture {
  public:
    // A stand-in for kova-auth beside the saver: it notes each start in its
    // log, waits for its go file, then accepts "right" and nothing else.
    void standIn() {
        helper = programDir() + "/kova-auth";
        std::ofstream(helper) << "#!/bin/sh\n"
                                 "echo started >> \"$0.log\"\n"
                                 "typed=$(cat <&3)\n"
                                 "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n"
                                 "[ \"$typed\" = right ] && { printf 'ok\\n' >&3; exit 0; }\n"
                                 "printf 'no "
                              << NotThisOne << "\\n' >&3; exit 1\n";
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    }
    void letAnswer() { std::ofstream(helper + ".go"); }
    int starts() const {
        std::ifstream log(helper + ".log");
        int count = 0;
        for (std::string line; std::getline(log, line);) ++count;
        return count;
    }

    // A show of one picture with PasswordEnabled and LoginPassword as given
    // (not stored when null), and a password file that cannot be read.
    void configure(const char* enabled, const char* login) {
        addPicture("1.png", {40, 30}, Qt::red);
        configureShow("5");
        if (enabled) setSetting("PasswordEnabled", enabled);
        if (login) setSetting("LoginPassword", login);
        const auto dir = modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write);
        std::ofstream(modCrypt::PasswordFilePath(dir)) << "abc\r\n";
    }

    bool move() {
        return survives([&] { form->Form_MouseMove(); });
    }
    bool key() {
        std::int16_t code = 'a';
        return survives([&] { form->Form_KeyPress(code); });
    }
    bool enter(const std::string& text) {
        form->txtPassword.setText(text);
        std::int16_t code = 13;
        return survives([&] { form->txtPassword_KeyPress(code); });
    }
    bool checking() const { return form->loginPassword() && form->loginPassword()->checking(); }
    std::string line() const { return form->loginPassword()->line(); }

    // Lets the form's timers run, as the helper answers in its own time,
    // until `done` holds; false when the program ended meanwhile.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!survives([&] { clock.advance(50); })) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string helper;
};

TEST_F(LoginPrompt, WhichSettingsAskForItAndThenThePasswordFileIsNotRead) {
    enum Outcome { Login, Refused, NoPassword };
    struct Case {
        const char* what;
        const char* enabled;  // null: not stored
        const char* login;
        bool loginSwitch;
        bool helperThere;
        Outcome outcome;
    } cases[] = {
        {"LoginPassword 1", "1", "1", false, true, Login},
        {"LoginPassword 1.0", "1", "1.0", false, true, Login},
        // As before: the password file is read, and it cannot be.
        {"LoginPassword missing", "1", nullptr, false, true, Refused},
        {"LoginPassword 0", "1", "0", false, true, Refused},
        {"LoginPassword 2", "1", "2", false, true, Refused},
        {"LoginPassword not a number", "1", "yes", false, true, Refused},
        {"no password enabled", "0", "1", false, true, NoPassword},
        {"the switch, nothing enabled", nullptr, nullptr, true, true, Login},
        {"the switch, LoginPassword 0", "1", "0", true, true, Login},
        {"no helper to check it", "1", "1", false, false, Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir fresh;
        setenv("XDG_CONFIG_HOME", (fresh.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (fresh.path() + "/data").toLocal8Bit().constData(), 1);
        std::filesystem::remove(programDir() + "/kova-auth");
        if (c.helperThere) standIn();
        configure(c.enabled, c.login);
        boxes.shown.clear();
        pointer.restart();
        toolkit::setScreenPixels(screen);
        platform::setCommandLine("/s");
        form = std::make_unique<frmSaver>();
        form->loginPasswordSwitch = c.loginSwitch;
        const bool loaded = survives([&] { form->Form_Load(); });
        if (c.outcome == Refused) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(exitStatus, 1);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].prompt,
                      c.helperThere
                          ? "The password cannot be read, set it again in the options program!"
                          : "The login password cannot be checked: kova-auth is missing!");
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(form->StoredPassword, "");
        EXPECT_EQ(form->loginPassword() != nullptr, c.outcome == Login);
        // Only a password ends a locked show; without one any key does.
        EXPECT_EQ(key(), c.outcome == Login);
    }
}

TEST_F(LoginPrompt, AnAttemptWaitsForItsAnswerAndNoSecondStartsMeanwhile) {
    standIn();
    configure("1", "1");
    ASSERT_TRUE(start());
    clock.advance(1000);
    ASSERT_TRUE(move());
    ASSERT_TRUE(form->fraPassword.Visible());
    EXPECT_EQ(pointer(), 0);

    ASSERT_TRUE(enter("wrong"));
    EXPECT_TRUE(checking());
    EXPECT_TRUE(form->fraPassword.Visible()) << "the prompt waits for the answer";
    EXPECT_FALSE(form->fraPassword.Enabled()) << "and takes no second attempt";
    EXPECT_EQ(line(), "Checking the password\u2026");
    // The second of ignored mouse moves is over: a second attempt would start
    // another.
    clock.advance(1000);
    ASSERT_FALSE(form->IgnoreMouse);
    ASSERT_TRUE(survives([&] { form->cmdOK_Click(); }));
    EXPECT_FALSE(form->IgnoreMouse) << "OK began a second attempt while one was checked";
    EXPECT_EQ(pointer(), 0);

    letAnswer();
    ASSERT_TRUE(runUntil([&] { return !checking(); }));
    // A wrong password's steps, and why.
    EXPECT_FALSE(form->fraPassword.Visible());
    EXPECT_TRUE(form->fraPassword.Enabled());
    EXPECT_EQ(form->txtPassword.Text(), "");
    EXPECT_EQ(pointer(), -1);
    EXPECT_TRUE(form->IgnoreMouse);
    EXPECT_EQ(line(), NotThisOne);
    EXPECT_TRUE(boxes.shown.empty()) << "no message box: the line says it";
    EXPECT_EQ(starts(), 1);

    clock.advance(1000);
    ASSERT_TRUE(move());
    EXPECT_EQ(line(), NotThisOne) << "the line stays until the next attempt";
    ASSERT_TRUE(enter("right"));
    EXPECT_FALSE(runUntil([&] { return !checking(); })) << "the right password ends the show";
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(starts(), 2);
}

TEST_F(LoginPrompt, ACheckThatNeverAnswersIsGivenUpAndTheLockStays) {
    helper = programDir() + "/kova-auth";
    std::ofstream(helper) << "#!/bin/sh\nexec sleep 3600\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    QWidget host;
    saver::LoginPassword login(&host, 200ms);
    std::optional<bool> accepted;
    login.check("pw", [&](bool yes) { accepted = yes; });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!accepted && std::chrono::steady_clock::now() < deadline) {
        clock.advance(50);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(accepted.has_value());
    EXPECT_FALSE(*accepted);
    EXPECT_FALSE(login.checking());
    EXPECT_EQ(login.line(),
              std::string(platform::loginwire::CannotCheck) + "the check took too long.");
}

}  // namespace
