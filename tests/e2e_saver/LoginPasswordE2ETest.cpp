// The login password through PAM, as a user of the system meets it: a user
// made for the test, the system's own PAM stack (pam_unix, and its setgid
// unix_chkpwd, as for anybody but the superuser), and the saver run as that
// user on the test's X server. The helper is the tests' build of kova-auth,
// which reads the service's rules from pam.d beside it, so each test
// chooses them without touching /etc/pam.d.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "NeedsRoot.h"
#include "SaverE2E.h"
#include "UnprivilegedUser.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

const std::string NotAccepted = "The login password was not accepted.";
// What the service Kova installs includes, as the system has it.
const char* const SystemRules[] = {"common-auth", "common-account"};

class LoginPassword : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        if (geteuid() != 0) {
            KOVA_SKIP_WITHOUT_ROOT() << "no user can be made: only the superuser can (CI runs "
                                        "the suite as root)";
        }
        user.emplace(home.root().string());
        if (!user->ok()) KOVA_SKIP_WITHOUT_ROOT() << "no user can be made here: " << user->why();
        std::filesystem::copy_file(binDir() / "kova-auth-test", programDir / "kova-auth");
        std::filesystem::create_directory(programDir / "pam.d");
    }

    // The PAM service Kova installs, over the system's own rules.
    void useInstalledService() {
        std::filesystem::copy_file(KOVA_SOURCE_DIR "/login/pam.d/kova", programDir / "pam.d/kova");
        for (const char* rules : SystemRules) {
            std::filesystem::create_symlink(std::filesystem::path("/etc/pam.d") / rules,
                                            programDir / "pam.d" / rules);
        }
    }
    void useService(const std::string& rules) { std::ofstream(programDir / "pam.d/kova") << rules; }

    // A show of one picture, with the password file holding `stored` and
    // LoginPassword set to `login` (not at all when null).
    void configure(const std::string& stored, const char* login) {
        configureLocked(stored);
        if (login) setSetting("LoginPassword", login);
    }

    // The saver as the test's user, its home handed to it.
    Program startAsUser(std::vector<std::string> args) {
        EXPECT_TRUE(fixtures::handTo(home.root().string(), user->uid(), user->gid()));
        args.insert(args.begin(), {"--reuid=" + std::to_string(user->uid()),
                                   "--regid=" + std::to_string(user->gid()), "--init-groups",
                                   (programDir / "kova").string()});
        // PAM's messages in the words the tests look for; names of another
        // user in the environment, as su can leave them, which the check
        // must not take for the user's own.
        return start("setpriv", args, {{"LC_ALL", "C"}, {"USER", "root"}, {"LOGNAME", "root"}});
    }

    // How many times the saver has said `reason` on standard error.
    static int told(Program& saver, const std::string& reason) {
        const std::string err = saver.readStderr();
        const std::string line = "kova: " + reason + "\n";
        int count = 0;
        for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

    // The right part of the line right above the prompt, which tells why the
    // lock holds.
    bool lineShows() {
        const QRect prompt = promptRect();
        const QImage shot = screen.grab(QRect(QPoint(prompt.right() - 120, prompt.top() - 22),
                                              QPoint(prompt.right() - 4, prompt.top() - 10)));
        return countPixels(shot, qRgb(0, 0, 0), {}, 8) < shot.width() * shot.height() / 2;
    }

    // The show still holds the screen: the saver runs and covers it.
    void expectLocked(Program& saver) {
        EXPECT_TRUE(saver.running()) << saver.readStderr();
        EXPECT_TRUE(waitForShow(saver)) << "the show no longer covers the screen";
    }

    std::optional<fixtures::TestUser> user;
};

TEST_F(LoginPassword, ItEndsTheShowWhereThePasswordFilesOneAndAWrongOneDoNot) {
    configure("Stored7pw", "1");
    useInstalledService();
    Program saver = startAsUser({"/s"});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    EXPECT_FALSE(lineShows());
    const std::string wrong[] = {"Stored7pw", user->password() + "x"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(wrong[attempt]);
        ASSERT_NO_FATAL_FAILURE(answerPrompt(wrong[attempt]));
        const auto typed = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return told(saver, NotAccepted) == attempt + 1; }, 30s))
            << saver.readStderr();
        // PAM waits before it says no, whoever asks.
        EXPECT_GE(std::chrono::steady_clock::now() - typed, 1s) << "PAM's delay was left out";
        expectLocked(saver);
        EXPECT_TRUE(lineShows()) << "the prompt does not say why";
    }
    answerPrompt(user->password());
    EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
}

TEST_F(LoginPassword, WithoutItThePasswordFileRulesAsBefore) {
    useInstalledService();
    for (const char* login : {static_cast<const char*>(nullptr), "0"}) {
        SCOPED_TRACE(login ? login : "missing");
        configure("Stored7pw", login);
        Program saver = startAsUser({"/s"});
        ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
        ASSERT_NO_FATAL_FAILURE(answerPrompt(user->password()));
        // The password file's check is at once and says nothing.
        EXPECT_TRUE(waitUntil([&] { return !promptShows(); }, 10s));
        expectLocked(saver);
        EXPECT_EQ(told(saver, NotAccepted), 0);
        EXPECT_FALSE(lineShows());
        answerPrompt("Stored7pw");
        EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
    }
}

TEST_F(LoginPassword, TheSwitchAsksForItWhateverTheSettingsSay) {
    // No password is enabled: without the switch any key would end the show.
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    useInstalledService();
    Program saver = startAsUser({"/s", "--login-password"});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    input.key("a");
    EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 5s)) << "no prompt";
    EXPECT_TRUE(saver.running());
    typePassword(user->password());
    EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
}

TEST_F(LoginPassword, ARefusalOfTheRightPasswordKeepsTheLockAndSaysWhy) {
    struct Case {
        const char* what;
        // The service's rules; null: the one Kova installs.
        const char* rules;
        // A change to the user's account, null: none.
        std::vector<std::string> account;
        std::string reason;
    } cases[] = {
        {"a service that refuses everyone",
         "auth required pam_deny.so\naccount required pam_deny.so\n",
         {},
         NotAccepted},
        {"an expired account",
         nullptr,
         {"chage", "--expiredate", "0"},
         "Your account has expired; please contact your system administrator."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(programDir / "pam.d");
        std::filesystem::create_directory(programDir / "pam.d");
        if (c.rules) {
            useService(c.rules);
        } else {
            useInstalledService();
        }
        if (!c.account.empty()) {
            ASSERT_TRUE(user->change(c.account)) << user->why();
        }
        configure("Stored7pw", "1");
        Program saver = startAsUser({"/s"});
        ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
        ASSERT_NO_FATAL_FAILURE(answerPrompt(user->password()));
        EXPECT_TRUE(waitUntil([&] { return told(saver, c.reason) == 1; }, 30s))
            << saver.readStderr();
        expectLocked(saver);
        EXPECT_TRUE(lineShows()) << "the prompt does not say why";
    }
}

// What needs no user of its own: the saver refuses to start a lock it
// cannot end as asked.
class LoginPasswordStart : public SaverE2E {};

TEST_F(LoginPasswordStart, ALockItCannotEndIsRefusedAndSaysWhy) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Whether it says so in a message box too, which Enter closes.
        bool box;
        int status;
        std::string said;
    } cases[] = {
        // The host's window holds no lock of the saver's.
        {"in another program's window",
         {"--root", "--login-password"},
         false,
         2,
         "--login-password locks the screen, which --root and --window-id first on the "
         "command line leave"},
        // After a show's first word they are words of the show, which is
        // locked: here it goes on to look for its helper.
        {"with --root after /s",
         {"/s", "--root", "--login-password"},
         true,
         1,
         "The login password cannot be checked: kova-auth is missing!"},
        // Copied alone, without kova-auth beside it.
        {"without its helper",
         {"/s"},
         true,
         1,
         "The login password cannot be checked: kova-auth is missing!"},
    };
    configureLocked("Stored7pw");
    setSetting("LoginPassword", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program saver = start(programDir / "kova", c.args);
        if (c.box) {
            EXPECT_TRUE(windows.findByTitle("Mirovanta screensaver", 20s)) << saver.readStderr();
            input.key("Return");
        }
        EXPECT_EQ(saver.waitForExit(30s), c.status);
        EXPECT_NE(saver.readStderr().find(c.said), std::string::npos) << saver.readStderr();
    }
}

}  // namespace
}  // namespace e2e
