// --help, -h and --version of both programs: answered on standard output
// without a display, ending at once; the helpers run by hand say what they
// are. Any other command line keeps its meaning, so without a display it
// fails as the show or the window would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Paths.h"
#include "support/Program.h"

namespace e2e {
namespace {

struct Asked {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // What standard output starts with; nullptr: nothing is printed there
    // and the program goes on to look for its display.
    const char* answer;
};

class CommandLine : public ::testing::TestWithParam<Asked> {};

TEST_P(CommandLine, HelpAndVersionNeedNoDisplay) {
    const Asked& asked = GetParam();
    std::vector<std::string> args{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                  (binDir() / asked.program).string()};
    args.insert(args.end(), asked.args.begin(), asked.args.end());
    Program program("env", args);
    const auto status = program.waitForExit(30s);
    ASSERT_TRUE(status.has_value()) << program.describe();
    const std::string out = program.readStdout();
    const std::string err = program.readStderr();
    if (asked.answer) {
        EXPECT_EQ(*status, 0) << err;
        EXPECT_EQ(out.rfind(asked.answer, 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(*status, 1) << out << err;
        EXPECT_EQ(out, "");
        EXPECT_NE(err.find("no X display"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Asked, CommandLine,
    ::testing::Values(
        Asked{"SaverHelp", "kova", {"--help"}, "Usage: kova [/s | /p | /c | /a]\n"},
        Asked{"SaverShortHelp", "kova", {"-h"}, "Usage: kova [/s | /p | /c | /a]\n"},
        Asked{"SaverVersion", "kova", {"--version"}, "kova " KOVA_VERSION "\n"},
        Asked{"OptionsHelp",
              "options",
              {"--help"},
              "Usage: kova-options [--more | --help | --version]\n"},
        Asked{"OptionsShortHelp", "options", {"-h"}, "Usage: kova-options"},
        Asked{"OptionsVersion", "options", {"--version"}, "kova-options " KOVA_VERSION "\n"},
        // Only the first two characters count for the saver: these are shows.
        Asked{"SaverHelpAndMore", "kova", {"--help", "/s"}, nullptr},
        Asked{"SaverHelpInCapitals", "kova", {"--HELP"}, nullptr},
        Asked{"SaverVersionWithoutDashes", "kova", {"version"}, nullptr},
        Asked{"OptionsHelpAndMore", "options", {"--help", "x"}, nullptr}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The saver's helpers, run by hand, say what they are and that kova starts
// them, on standard error, and do nothing else.
TEST(Helpers, RunByHandTheySayThatKovaStartsThem) {
    const struct {
        const char* program;
        const char* whatItIs;
    } helpers[] = {{"kova-decoder", "kova-decoder"},
                   {"kova-decoder-all", "kova-decoder-all"},
                   {"kova-auth", "login password"}};
    for (const auto& helper : helpers) {
        SCOPED_TRACE(helper.program);
        Program program((binDir() / helper.program).string(), {"--help"});
        const auto status = program.waitForExit(30s);
        ASSERT_TRUE(status.has_value()) << program.describe();
        EXPECT_EQ(*status, 2);
        EXPECT_EQ(program.readStdout(), "");
        const std::string err = program.readStderr();
        EXPECT_NE(err.find("kova starts this program"), std::string::npos) << err;
        EXPECT_NE(err.find(helper.whatItIs), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace e2e
