#include "saver/CommandLine.h"

#include <algorithm>

#include "platform/HelpOrVersion.h"

namespace saver {
namespace {
constexpr char Usage[] =
    "Usage: kova [/s | /p | /c | /a]\n"
    "       kova [/s] --login-password\n"
    "       kova --root [--seconds N]\n"
    "       kova --window-id ID [--seconds N]\n"
    "       kova --help | --version\n"
    "Shows the pictures of one directory full screen until a key, a click or a\n"
    "mouse move, or with a password stored until the right password is typed.\n"
    "\n"
    "  /s              show the pictures (as does no switch, or any other)\n"
    "  /p              end at once\n"
    "  /c, /a          open the options window (kova-options) and end\n"
    "  --login-password\n"
    "                  lock the show with the login password, checked by PAM\n"
    "                  (service kova), whatever the settings say\n"
    "  --root          paint into XScreenSaver's window (XSCREENSAVER_WINDOW)\n"
    "                  or the root window, as a display mode\n"
    "  --window-id ID  paint into window ID (decimal or 0x hexadecimal)\n"
    "  --seconds N     the seconds between pictures in those two modes\n"
    "  --help, -h      print this help and end\n"
    "  --version       print the version and end\n"
    "\n"
    "The picture directory, the seconds and the password are set with\n"
    "kova-options. See kova(1).\n";
}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv) {
    return platform::answerHelpOrVersion(argc, argv, "kova", Usage);
}

bool loginPasswordSwitch(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--login-password") != args.end();
}

}  // namespace saver
