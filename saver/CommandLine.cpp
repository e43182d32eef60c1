/*
 * Interprets the program's arguments: help and version, the login password switch, a request to
 * paint into a given or the root window, and the old style /c and /a switches. Each question is a
 * function of its own that keeps no state, so they can be asked in any order. A malformed window
 * id is reported by throwing std::invalid_argument, with a message meant for the user; a command
 * line that simply asks for something else gives nullopt or false.
 */
#include "saver/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "HelpOrVersion.h"

namespace saver {
namespace {
constexpr char Usage[] =
    "Usage: kova [/s | /p | /c | /a]\n"
    "       kova [/s] --login-password\n"
    "       kova --root [--seconds N] [SHOW...]\n"
    "       kova --window-id ID [--seconds N] [SHOW...]\n"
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
    "SHOW, in those two modes, in place of what kova-options --more set:\n"
    "  --shuffle       every picture once a round, in a new order each round\n"
    "  --subfolders    the pictures of the folders below too\n"
    "  --each-monitor  a picture of its own on each monitor\n"
    "  --fade MS       fade each picture in over MS milliseconds (0: none)\n"
    "  --captions N    0 none, 1 the file's name, 2 its name and date taken\n"
    "  --blank-after S black after S seconds (0: never)\n"
    "\n"
    "--root and --window-id count first on the command line only. The picture\n"
    "directory, the seconds and the password are set with kova-options.\n"
    "See kova(1).\n";

constexpr char HowIdsAreWritten[] =
    "a window id is a number, decimal (4194305) or hexadecimal after 0x (0x400001)";

// One dash or two are accepted, so -root and --root are the same switch.
bool isSwitch(const std::string& arg, const char* name) {
    return arg == std::string("--") + name || arg == std::string("-") + name;
}

// The value of `digits` in `base`, or nullopt when one is not a digit of it
// or the number takes more than 32 bits.
std::optional<unsigned long> number(const std::string& digits, unsigned base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after every digit, not once at the end: the value stays below 2^32 before each
        // multiplication, so the 64-bit sum can't wrap however many digits are given.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<unsigned long>(value);
}
}  // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv) {
    return platform::answerHelpOrVersion(argc, argv, "kova", Usage);
}

bool loginPasswordSwitch(const std::vector<std::string>& args) {
    // Found at any position, unlike the embedding switches, and only when spelled with both
    // dashes.
    return std::find(args.begin(), args.end(), "--login-password") != args.end();
}

// `given` is only for the message: the switch and its value as the user typed them.
unsigned long windowId(const std::string& text, const std::string& given) {
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // x. "0x400001" passes 400001 on in base 16 and gives 4194305.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::optional<unsigned long> id = hex ? number(text.substr(2), 16) : number(text, 10);
    // Zero is refused along with what isn't a number, since X uses 0 for no window.
    if (!id || *id == 0) {
        throw std::invalid_argument(given + ": not a window id; " + HowIdsAreWritten);
    }
    return *id;
}

std::optional<EmbeddingRequest> embeddingRequest(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    EmbeddingRequest request;
    // Index of the first argument after the mode: 1 after --root, 2 after --window-id and its
    // value.
    std::size_t next = 1;
    if (isSwitch(args[0], "window-id")) {
        if (args.size() < 2) {
            throw std::invalid_argument(args[0] +
                                        " needs the window to paint into: " + HowIdsAreWritten);
        }
        request.window = windowId(args[1], args[0] + " " + args[1]);
        next = 2;
    } else if (!isSwitch(args[0], "root")) {
        return std::nullopt;
    }
    // The bound guarantees that a value follows, so a --seconds that ends the command line is
    // passed over. The first one with a value wins, and its text is stored as typed, not checked
    // here. Other arguments are skipped without complaint.
    for (std::size_t i = next; i + 1 < args.size(); ++i) {
        if (isSwitch(args[i], "seconds")) {
            request.seconds = args[i + 1];
            break;
        }
    }
    return request;
}

bool opensOptions(const std::string& commandLine) {
    // Only the first two characters count, so "/c:123" opens the options too, while "/C" does not.
    // A shorter or empty string is fine, as substr from 0 just gives what there is.
    const std::string mode = commandLine.substr(0, 2);
    return mode == "/c" || mode == "/a";
}

}  // namespace saver
