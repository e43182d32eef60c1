// One check of the login password as the saver makes it: kova-auth started,
// handed what was typed, its answer read once it has ended, and only its
// exact "yes" taken as one. First against stand-ins that answer as told,
// then against kova-auth itself under PAM services of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoginCheck.h"
#include "LoginWire.h"
#include "ProcessTree.h"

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

    // Polls until the helper has answered; the messages it passed on
    // meanwhile go to `messages`.
    static std::optional<LoginCheck::Answer> answerOf(
        LoginCheck& check, std::vector<std::string>* messages = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto answer = check.poll();
            for (auto& message : check.takeMessages()) {
                if (messages) messages->push_back(std::move(message));
            }
            if (answer) return answer;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // kova-auth itself, as the tests build it, beside the service `rules`.
    void realHelper(const std::string& rules) {
        std::filesystem::remove(helper);
        std::filesystem::copy_file(KOVA_BIN_DIR "/kova-auth-test", helper);
        std::filesystem::create_directories(dir / "pam.d");
        std::ofstream(dir / "pam.d/kova") << rules;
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

// What any local user may read of a process, /proc/PID/cmdline (and, of
// one that can be traced, environ), never holds what was typed: looked at
// while kova-auth is inside PAM, held there by a module that waits for the
// test to let it go.
TEST_F(LoginCheckTest, WhatWasTypedIsInNeitherTheHelpersArgumentsNorItsEnvironment) {
    std::filesystem::copy_file(KOVA_BIN_DIR "/kova-auth-test", helper);
    std::filesystem::create_directory(dir / "pam.d");
    const std::filesystem::path inPam = dir / "in-pam", go = dir / "go", wait = dir / "wait";
    std::ofstream(wait) << "#!/bin/sh\n: > '" << inPam.string() << "'\nwhile [ ! -e '"
                        << go.string() << "' ]; do sleep 0.05; done\n";
    std::filesystem::permissions(wait, std::filesystem::perms::owner_all);
    std::ofstream(dir / "pam.d/kova") << "auth required pam_exec.so quiet " << wait.string()
                                      << "\nauth required pam_permit.so\n"
                                         "account required pam_permit.so\n";
    const std::string typed = "typed-Zq81-secret";
    LoginCheck check(helper.string(), typed);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(inPam) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(inPam)) << "kova-auth never reached PAM";

    // kova-auth, this process's child, and what PAM started in its group.
    const auto field = [](const std::string& stat, int n) {
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string value;
        for (int i = 3; i <= n && rest >> value;) ++i;
        return value;
    };
    const auto read = [](const std::filesystem::path& path, int& error) {
        const std::string pid = path.parent_path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            error = ENOENT;
            return std::string();
        }
        std::ifstream in(path, std::ios::binary);
        error = in ? 0 : errno;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    pid_t auth = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int error = 0;
        const std::string stat = read(entry.path() / "stat", error);
        if (stat.find("(kova-auth)") != std::string::npos &&
            field(stat, 4) == std::to_string(getpid())) {
            auth = std::stoi(stat);
        }
    }
    ASSERT_GT(auth, 0) << "no kova-auth among this process's children";
    // It and all it started, by their parents.
    std::vector<std::string> family{std::to_string(auth)};
    std::vector<std::pair<std::string, std::string>> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        int error = 0;
        const std::string stat = read(entry.path() / "stat", error);
        if (!stat.empty()) parents.emplace_back(entry.path().filename().string(), field(stat, 4));
    }
    for (std::size_t known = 0; known < family.size(); ++known) {
        for (const auto& [pid, parent] : parents) {
            if (parent == family[known]) family.push_back(pid);
        }
    }
    int looked = 0;
    for (const std::string& pid : family) {
        const std::filesystem::path entry = "/proc/" + pid;
        int error = 0;
        const std::string stat = read(entry / "stat", error);
        if (stat.empty()) continue;
        SCOPED_TRACE(stat.substr(0, stat.find(')') + 1));
        const std::string cmdline = read(entry / "cmdline", error);
        ASSERT_EQ(error, 0) << "its arguments cannot be read";
        EXPECT_FALSE(cmdline.empty());
        EXPECT_EQ(cmdline.find(typed), std::string::npos) << "in its arguments";
        // Where it may not be traced, nobody but root reads it.
        const std::string environ = read(entry / "environ", error);
        if (error == 0) {
            EXPECT_EQ(environ.find(typed), std::string::npos) << "in its environment";
        } else {
            EXPECT_NE(geteuid(), 0u) << "root cannot read its environment";
        }
        ++looked;
    }
    EXPECT_GE(looked, 2) << "kova-auth and the program PAM's module started";
    std::ofstream{go};
    const auto answer = answerOf(check);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->accepted) << answer->reason;
}

TEST_F(LoginCheckTest, PamsMessagesArePassedOnAsPlainLinesAndNoMoreThanTheHelperSays) {
    struct Case {
        const char* what;
        const char* script;
        bool accepted;
        std::string reason;
        std::vector<std::string> messages;
    } cases[] = {
        {"messages, then yes",
         "printf 'say Place your finger\\nsay Password expires in 3 days\\nok\\n' >&3",
         true,
         "",
         {"Place your finger", "Password expires in 3 days"}},
        // Escapes, a mark that turns the text round, a byte that is no
        // UTF-8: shown as blanks and a question mark, never acted on.
        {"messages made plain text",
         "printf 'say a\\033[2Jb\\342\\200\\256evil \\377\\nno Not today.\\n' >&3; exit 1",
         false,
         "Not today.",
         {"a [2Jb evil ?"}},
        {"a line longer than the helper writes",
         "printf 'say %0400d\\nok\\n' 0 >&3",
         false,
         CannotCheck + "kova-auth gave no answer (status 0).",
         {}},
        {"more messages than the helper passes on",
         "i=0; while [ $i -lt 40 ]; do printf 'say m\\n' >&3; i=$((i+1)); done; printf 'ok\\n' >&3",
         false, CannotCheck + "kova-auth gave no answer (status 0).",
         std::vector<std::string>(platform::loginwire::MaxMessages, "m")},
        {"a line the helper never writes",
         "printf 'hello\\nok\\n' >&3",
         false,
         CannotCheck + "kova-auth gave no answer (status 0).",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standIn(c.script);
        LoginCheck check(helper.string(), "pw");
        std::vector<std::string> messages;
        const auto answer = answerOf(check, &messages);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->accepted, c.accepted);
        EXPECT_EQ(answer->reason, c.reason);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(LoginCheckTest, AMessageIsPassedOnWhileTheCheckStillRuns) {
    // As a fingerprint reader's module asks for the finger, then waits.
    standIn(
        "printf 'say Place your finger\\n' >&3\n"
        "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\nprintf 'ok\\n' >&3");
    LoginCheck check(helper.string(), "pw");
    std::vector<std::string> messages;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (messages.empty() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(check.poll().has_value()) << "the helper waits for its go";
        messages = check.takeMessages();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(messages, std::vector<std::string>{"Place your finger"});
    std::ofstream(helper.string() + ".go");
    const auto answer = answerOf(check);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->accepted);
}

TEST_F(LoginCheckTest, TheHelperPassesOnTheMessagesOfPamsConversation) {
    realHelper(
        "auth optional pam_echo.so Place your finger on the reader\n"
        "auth required pam_permit.so\n"
        "account optional pam_echo.so Your password will expire soon\n"
        "account required pam_permit.so\n");
    LoginCheck check(helper.string(), "pw");
    std::vector<std::string> messages;
    const auto answer = answerOf(check, &messages);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->accepted) << answer->reason;
    EXPECT_EQ(messages, (std::vector<std::string>{"Place your finger on the reader",
                                                  "Your password will expire soon"}));
}

// A module that starts programs: one that waits in the helper's group, one
// in a session of its own, one whose parent has gone, each noted in `tree`
// as its role and its process id; then the module hangs, or returns.
std::string startingModule(const std::filesystem::path& tree, bool hang) {
    const std::string file = "'" + tree.string() + "'";
    return "#!/bin/sh\n"
           "echo \"module $$\" >> " +
           file +
           "\n"
           "sleep 3600 & echo \"child $!\" >> " +
           file +
           "\n"
           "setsid sleep 3600 </dev/null >/dev/null 2>&1 & echo \"session $!\" >> " +
           file +
           "\n"
           "sh -c 'sleep 3600 & echo \"orphan $!\" >> \"$0\"' " +
           file +
           "\n"
           "echo 'ready 0' >> " +
           file + "\n" + (hang ? "exec sleep 3600\n" : "exit 0\n");
}

// The roles and process ids of `tree`, once it says they are all there.
std::map<std::string, pid_t> startedBy(const std::filesystem::path& tree) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::map<std::string, pid_t> roles;
        std::ifstream file(tree);
        std::string role;
        pid_t pid = 0;
        while (file >> role >> pid) roles[role] = pid;
        if (roles.contains("ready")) return roles;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

TEST_F(LoginCheckTest, NothingTheModulesStartOutlivesTheCheckAndAHungOneIsGivenUpOnInTime) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can read the environment of kova-auth, which keeps "
                        "itself from its own user's other processes";
    }
    // What was typed: nowhere in a command line or an environment.
    const std::string typed = "Typed-Secret-5150";
    struct Case {
        const char* what;
        bool hang;
        bool accepted;
        std::string reason;
    } cases[] = {
        {"a module that hangs", true, false,
         CannotCheck + "the login service gave no answer in time."},
        {"a module that returns", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tree = dir / "tree";
        std::filesystem::remove(tree);
        const auto module = dir / "module.sh";
        std::ofstream(module) << startingModule(tree, c.hang);
        std::filesystem::permissions(module, std::filesystem::perms::owner_all);
        realHelper("auth required pam_exec.so " + module.string() +
                   "\nauth required pam_permit.so\naccount required pam_permit.so\n");
        LoginCheck check(helper.string(), typed);
        const auto roles = startedBy(tree);
        ASSERT_FALSE(roles.empty()) << "the module did not start";
        // The helper (the module's parent is its checker, whose parent it
        // is) keeps even the orphan as its own.
        const pid_t checker = fixtures::parentOf(roles.at("module"));
        const pid_t kovaAuth = fixtures::parentOf(checker);
        if (c.hang) {
            EXPECT_EQ(fixtures::procFile(kovaAuth, "comm"), "kova-auth\n");
            EXPECT_EQ(fixtures::procFile(checker, "comm"), "kova-auth\n");
            EXPECT_EQ(fixtures::parentOf(roles.at("orphan")), kovaAuth);
            std::vector<pid_t> all = fixtures::descendantsOf(kovaAuth);
            all.push_back(kovaAuth);
            for (const pid_t pid : all) {
                EXPECT_NE(fixtures::procFile(pid, "cmdline"), "") << pid;
                for (const char* part : {"cmdline", "environ"}) {
                    EXPECT_EQ(fixtures::procFile(pid, part).find(typed), std::string::npos)
                        << "the text typed is in the " << part << " of " << pid;
                }
            }
            EXPECT_FALSE(check.poll().has_value()) << "the module hangs";
        }
        const auto answer = answerOf(check);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->accepted, c.accepted);
        EXPECT_EQ(answer->reason, c.reason);
        // Ended and reaped by the helper before it answered: not even a
        // zombie is left.
        for (const auto& [role, pid] : roles) {
            if (role == "ready") continue;
            EXPECT_FALSE(fixtures::present(pid)) << role << " " << pid << " is left";
            if (fixtures::present(pid)) kill(pid, SIGKILL);
        }
    }
}

}  // namespace
