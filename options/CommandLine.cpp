/*
 * Hands the options program's name and usage text to the shared handler in platform and returns
 * its answer unchanged, so how the arguments are judged is decided there.
 */
#include "options/CommandLine.h"

#include "HelpOrVersion.h"

namespace options {
namespace {
// The adjacent literals join into one string, so each line carries its own \n; descriptions start
// after 14 characters to stay aligned.
constexpr char Usage[] =
    "Usage: kova-options [--more | --help | --version]\n"
    "Opens the window \"Mirovanta screensaver options\", where the picture\n"
    "directory, the seconds between pictures and the password of the Kova\n"
    "screen saver are set. The program beside kova is called options.\n"
    "\n"
    "  --more      open \"Mirovanta screensaver more options\" instead: shuffle,\n"
    "              subfolders, a picture per monitor, fades, captions, blanking\n"
    "  --help, -h  print this help and end\n"
    "  --version   print the version and end\n"
    "\n"
    "See kova-options(1).\n";
}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv) {
    return platform::answerHelpOrVersion(argc, argv, "kova-options", Usage);
}

}  // namespace options
