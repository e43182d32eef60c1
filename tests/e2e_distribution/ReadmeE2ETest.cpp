// The README's commands are committed as programs: typed as the README
// shows them, scripts/run, scripts/test and scripts/package must not say
// "Permission denied".
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support/Program.h"

namespace e2e {
namespace {

TEST(ReadmeCommands, AreCommittedWithTheirRunBit) {
    const char* const commands[] = {"scripts/run", "scripts/test", "scripts/package", ".ci/run"};
    std::vector<std::string> args{"-C", KOVA_SOURCE_DIR, "ls-files", "--stage", "--"};
    args.insert(args.end(), std::begin(commands), std::end(commands));
    Program git("git", args);
    const auto status = git.waitForExit(30s);
    ASSERT_TRUE(status.has_value());
    if (*status != 0) GTEST_SKIP() << "not a git checkout: " << git.readStderr();

    // "<mode> <object> <stage>\t<path>" for each file.
    std::map<std::string, std::string> modes;
    std::istringstream lines(git.readStdout());
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) modes[line.substr(tab + 1)] = line.substr(0, line.find(' '));
    }
    for (const char* command : commands) {
        EXPECT_EQ(modes[command], "100755") << command << " in git";
    }
}

}  // namespace
}  // namespace e2e
