// One check of the login password as the saver makes it: kova-auth started,
// handed what was typed, its answer read once it has ended, and only its
// exact "yes" taken as one. First against stand-ins that answer as told,
// then against kova-auth itself under PAM services of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "LoginCheck.h"
#include "LoginWire.h"

namespace {

using namespace std::chrono_literals;
using platform::LoginCheck;

const std::string CannotCheck = platform::loginwire::CannotCheck;

class LoginCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "kova-login-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        helper = dir / "kova-auth";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A stand-in for kova-auth: a shell script of `body`.
    void standIn(const std::string& body) {
        std::ofstream(helper) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    }

    // Polls until the helper has answered.
    static std::optional<LoginCheck::Answer> answerOf(LoginCheck& check) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto answer = check.poll()) return answer;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::filesystem::path dir;
    std::filesystem::path helper;
};

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state = line.find(") ");
    return state != std::string::npos && line[state + 2] == 'Z';
}

TEST_F(LoginCheckTest, OnlyTheExactYesOfAHelperThatEndsWellIsAYes) {
    struct Case {
        const char* what;
        const char* script;
        bool accepted;
        std::string reason;
    } cases[] = {
        {"the text as typed, to its end, accepted",
         "typed=$(cat <&3); [ \"$typed\" = 'pass w\xc3\xb6rd' ] || exit 9; printf 'ok\\n' >&3",
         true, ""},
        {"refused, with its reason", "cat <&3 >/dev/null; printf 'no Not today.\\n' >&3; exit 1",
         false, "Not today."},
        {"a reason made one plain line", "printf 'no  a\\tb\\033c \\n' >&3; exit 1", false,
         "a b c"},
        {"yes, then a failing status", "printf 'ok\\n' >&3; exit 1", false,
         CannotCheck + "kova-auth gave no answer (status 1)."},
        {"more than yes", "printf 'ok\\nok\\n' >&3", false,
         CannotCheck + "kova-auth gave no answer (status 0)."},
        {"no answer at all", "exit 0", false, CannotCheck + "kova-auth gave no answer (status 0)."},
        {"ended by a signal", "printf 'ok' >&3; kill -9 $$", false,
         CannotCheck + "kova-auth was ended by signal 9."},
        {"a program that cannot run", "exit 127", false, CannotCheck + "kova-auth cannot be run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standIn(c.script);
        LoginCheck check(helper.string(), "pass w\xc3\xb6rd");
        const auto answer = answerOf(check);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->accepted, c.accepted);
        EXPECT_EQ(answer->reason, c.reason);
    }
}

TEST_F(LoginCheckTest, AHelperGoneBeforeTheTextIsHandedIsToldByItsStatus) {
    // One that cannot run ends at once, sometimes before the text typed is
    // sent: it is still a helper that cannot run, not a text that could not
    // be handed over.
    standIn("exit 127");
    for (int i = 0; i < 50; ++i) {
        LoginCheck check(helper.string(), "pw");
        const auto answer = answerOf(check);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->accepted);
        ASSERT_EQ(answer->reason, CannotCheck + "kova-auth cannot be run.") << "start " << i;
    }
}

TEST_F(LoginCheckTest, AHelperThatIsNotThereIsNoYes) {
    LoginCheck check(helper.string(), "pw");
    const auto answer = check.poll();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->accepted);
    EXPECT_EQ(answer->reason,
              CannotCheck + "kova-auth cannot be started: No such file or directory.");
}

TEST_F(LoginCheckTest, ACheckGivenUpOnEndsWithAllItStarted) {
    // A helper stuck in PAM, with a program PAM started (as pam_unix starts
    // unix_chkpwd).
    standIn("sleep 3600 & echo $! > \"$0.child\"; wait");
    for (const bool abandon : {true, false}) {
        SCOPED_TRACE(abandon ? "given up on" : "dropped");
        std::filesystem::remove(helper.string() + ".child");
        pid_t child = 0;
        {
            LoginCheck check(helper.string(), "pw");
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (child == 0 && std::chrono::steady_clock::now() < deadline) {
                std::ifstream(helper.string() + ".child") >> child;
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_GT(child, 0) << "the stand-in did not start";
            EXPECT_FALSE(check.poll().has_value()) << "it is still checking";
            if (abandon) {
                const auto answer = check.abandon();
                EXPECT_FALSE(answer.accepted);
                EXPECT_EQ(answer.reason, CannotCheck + "the check took too long.");
                const auto after = check.poll();
                ASSERT_TRUE(after.has_value());
                EXPECT_FALSE(after->accepted);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ended(child) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(ended(child)) << "what the helper started runs on";
        if (!ended(child)) kill(child, SIGKILL);
    }
}

// kova-auth itself, as the tests build it, with the rules of a service of
// the test's own beside it. Modules that ask nothing of the user: the
// system's own stack with a real user is the end-to-end tests'.
TEST_F(LoginCheckTest, TheHelperSaysWhatPamAnswered) {
    // PAM's words as the reasons below have them.
    setenv("LC_ALL", "C", 1);
    std::filesystem::copy_file(KOVA_BIN_DIR "/kova-auth-test", helper);
    std::filesystem::create_directory(dir / "pam.d");
    struct Case {
        const char* what;
        // The service's rules; null: there is no service at all.
        const char* rules;
        std::string typed;
        bool accepted;
        std::string reason;
    } cases[] = {
        {"a service that lets everyone in",
         "auth required pam_permit.so\naccount required pam_permit.so\n", "pw", true, ""},
        {"a password refused", "auth required pam_deny.so\naccount required pam_permit.so\n", "pw",
         false, "The login password was not accepted."},
        {"an account refused", "auth required pam_permit.so\naccount required pam_deny.so\n", "pw",
         false, "The account may not be used now: Authentication failure."},
        {"a module that is not there",
         "auth required pam_kova_nonexistent.so\naccount required pam_permit.so\n", "pw", false,
         CannotCheck + "Module is unknown."},
        {"no service", nullptr, "pw", false, CannotCheck + "Critical error - immediate abort."},
        {"a text longer than any prompt's",
         "auth required pam_permit.so\naccount required pam_permit.so\n", std::string(2000, 'a'),
         false, CannotCheck + "the text typed cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "pam.d/kova");
        if (c.rules) std::ofstream(dir / "pam.d/kova") << c.rules;
        LoginCheck check(helper.string(), c.typed);
        const auto answer = answerOf(check);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->accepted, c.accepted);
        EXPECT_EQ(answer->reason, c.reason);
    }
}

}  // namespace
