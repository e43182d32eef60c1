// The login password through PAM, as a user of the system meets it: a user
// made for the test, the system's own PAM stack (pam_unix, and its setgid
// unix_chkpwd, as for anybody but the superuser), and the saver run as that
// user on the test's X server. The helper is the tests' build of kova-auth,
// which reads the service's rules from pam.d beside it, so each test
// chooses them without touching /etc/pam.d.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

#include "NeedsRoot.h"
#include "ProcessTree.h"
#include "SaverE2E.h"
#include "UnprivilegedUser.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

const std::string NotAccepted = "The login password was not accepted.";
const std::string GaveNoAnswer =
    "The login password cannot be checked: the login service gave no answer in time.";
const std::string AccountExpired =
    "Your account has expired; please contact your system administrator.";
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
        // What the system's rules say, on the prompt as it is said.
        {"an account the rules keep shut, with a module's message",
         "auth required pam_unix.so\naccount required pam_nologin.so file=NOLOGIN\n",
         {},
         "Closed for the night."},
        // Last: it stays locked.
        {"a locked account", nullptr, {"usermod", "--lock"}, NotAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(programDir / "pam.d");
        std::filesystem::create_directory(programDir / "pam.d");
        if (c.rules) {
            std::string rules = c.rules;
            if (const auto at = rules.find("NOLOGIN"); at != std::string::npos) {
                const auto nologin = home.root() / "nologin";
                std::ofstream(nologin) << "Closed for the night.\n";
                rules.replace(at, 7, nologin.string());
            }
            useService(rules);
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

TEST_F(LoginPassword, AnAccountOrPasswordThatHasOnlyRunOutEndsTheLockWithTheRightPassword) {
    // The session is open: as the other screen lockers do, an account past
    // its date or a password due for a change lets its owner back in; what
    // PAM says of it goes to the prompt, and to standard error.
    struct Case {
        const char* what;
        std::vector<std::string> account;
        std::string said;
    } cases[] = {
        {"an expired account", {"chage", "--expiredate", "0"}, AccountExpired},
        {"a password to be changed now",
         {"chage", "--lastday", "0"},
         "You are required to change your password immediately (administrator enforced)."},
        {"a password expired beyond its days of grace",
         {"chage", "--lastday", "2000-01-01", "--maxdays", "1", "--inactive", "1"},
         AccountExpired},
    };
    useInstalledService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As made: changed today, no date of its own to run out.
        const std::string today = std::to_string(std::time(nullptr) / 86400);
        ASSERT_TRUE(user->change({"chage", "--expiredate", "-1", "--lastday", today, "--maxdays",
                                  "-1", "--inactive", "-1"}))
            << user->why();
        ASSERT_TRUE(user->change(c.account)) << user->why();
        configure("Stored7pw", "1");
        Program saver = startAsUser({"/s"});
        ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
        // A wrong password still keeps it locked.
        ASSERT_NO_FATAL_FAILURE(answerPrompt(user->password() + "x"));
        ASSERT_TRUE(waitUntil([&] { return told(saver, NotAccepted) == 1; }, 30s))
            << saver.readStderr();
        expectLocked(saver);
        answerPrompt(user->password());
        EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
        EXPECT_EQ(told(saver, c.said), 1) << saver.readStderr();
    }
}

TEST_F(LoginPassword, AModulesMessagesShowAndACheckThatHangsIsGivenUpLeavingNothing) {
    // The first check hangs in a module that has started a program of a
    // session of its own; every later one goes on to the system's rules.
    const auto once = programDir / "once.sh";
    const auto marker = home.root() / "checked-once";
    const auto started = home.root() / "started";
    std::ofstream(once) << "#!/bin/sh\n[ -e '" << marker.string() << "' ] && exit 0\n"
                        << "touch '" << marker.string() << "'\n"
                        << "setsid sleep 3600 </dev/null >/dev/null 2>&1 & echo $! > '"
                        << started.string() << "'\nexec sleep 3600\n";
    std::filesystem::permissions(once, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    useInstalledService();
    std::filesystem::remove(programDir / "pam.d/kova");
    useService(
        "auth optional pam_echo.so Place your finger on the reader\n"
        "auth required pam_exec.so " +
        once.string() + "\n" + "@include common-auth\n@include common-account\n");
    configure("Stored7pw", "1");
    Program saver = startAsUser({"/s"});
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    ASSERT_NO_FATAL_FAILURE(answerPrompt(user->password()));
    const std::string asked = "Place your finger on the reader";
    ASSERT_TRUE(waitUntil([&] { return told(saver, asked) == 1; }, 30s)) << saver.readStderr();
    pid_t sleeper = 0;
    ASSERT_TRUE(waitUntil([&] { return (std::ifstream(started) >> sleeper) && sleeper > 0; }, 30s));
    EXPECT_TRUE(lineShows()) << "the module's message is not on the prompt";
    EXPECT_TRUE(fixtures::present(sleeper));

    ASSERT_TRUE(waitUntil([&] { return told(saver, GaveNoAnswer) == 1; }, 30s))
        << saver.readStderr();
    expectLocked(saver);
    EXPECT_TRUE(lineShows()) << "the prompt does not say why";
    EXPECT_FALSE(fixtures::present(sleeper)) << "what the hung module started is left";
    if (fixtures::present(sleeper)) kill(sleeper, SIGKILL);
    // At once, the next attempt.
    answerPrompt(user->password());
    EXPECT_EQ(saver.waitForExit(30s), 0) << saver.readStderr();
    EXPECT_EQ(told(saver, asked), 2) << saver.readStderr();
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
