#include "saver/CommandLine.h"

#include "platform/HelpOrVersion.h"

namespace saver {
namespace {
constexpr char Usage[] =
    "Usage: kova [/s | /p | /c | /a]\n"
    "       kova --root [--seconds N] [SHOW...]\n"
    "       kova --window-id ID [--seconds N] [SHOW...]\n"
    "       kova --help | --version\n"
    "Shows the pictures of one directory full screen until a key, a click or a\n"
    "mouse move, or with a password stored until the right password is typed.\n"
    "\n"
    "  /s              show the pictures (as does no switch, or any other)\n"
    "  /p              end at once\n"
    "  /c, /a          open the options window (kova-options) and end\n"
    "  --root          paint into XScreenSaver's window (XSCREENSAVER_WINDOW)\n"
    "                  or the root window, as a display mode\n"
    "  --window-id ID  paint into window ID (decimal or 0x hexadecimal)\n"
    "  --seconds N     the seconds between pictures in those two modes\n"
    "SHOW, in those two modes, in place of what kova-options --more set:\n"
    "  --shuffle       every picture once a round, in a new order each round\n"
    "  --subfolders    the pictures of the folders below too\n"
    "  --each-monitor  a picture of its own on each monitor\n"
    "  --fade MS       fade each picture in over MS milliseconds (0: none)\n"
    "  --captions N    0 none, 1 the file's name, 2 its name and date taken\n"
    "  --blank-after S black after S seconds (0: never)\n"
    "  --help, -h      print this help and end\n"
    "  --version       print the version and end\n"
    "\n"
    "The picture directory, the seconds and the password are set with\n"
    "kova-options. See kova(1).\n";
}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv) {
    return platform::answerHelpOrVersion(argc, argv, "kova", Usage);
}

}  // namespace saver
