// The saver's command line: the answers to --help, -h and --version, given
// before it looks for a display, and the switches of XScreenSaver's display
// mode. Everything else is the screen saver's own switch, of which only the
// first two characters count (frmSaver's Load).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace saver {

// The usage or the version on standard output and the exit status, when the
// command line asks for exactly one of them; nullopt otherwise, and every
// other command line keeps its meaning (anything unknown is show mode).
std::optional<int> answerHelpOrVersion(int argc, char** argv);

// Whether the arguments ask for the login password (--login-password).
bool loginPasswordSwitch(const std::vector<std::string>& args);

// What XScreenSaver's display mode is asked for with: "--root" or
// "--window-id ID" (or "-root", "-window-id ID") first on the command line,
// where the hosts put them, then perhaps "--seconds N" (or "-seconds N").
struct EmbeddingRequest {
    // The window of --window-id; nullopt for --root, whose window
    // XSCREENSAVER_WINDOW names, else the root window.
    std::optional<unsigned long> window;
    // The text after --seconds, read as the stored ChangeTime is.
    std::optional<std::string> seconds;
};

// The request when `args` (the arguments after the program's name) start
// with an embedding switch; nullopt otherwise, the switches anywhere else
// being words of a show's command line ("/s --root" is a show). Throws
// std::invalid_argument, its message for the user, when --window-id is not
// followed by a window id.
std::optional<EmbeddingRequest> embeddingRequest(const std::vector<std::string>& args);

// The window id `text`: a decimal number, or a hexadecimal one after "0x",
// not 0 and of at most 32 bits. Throws std::invalid_argument saying that
// `given` (where the text came from, as the user wrote it: "--window-id
// abc") is none and how an id is written.
unsigned long windowId(const std::string& text, const std::string& given);

// Whether the command line asks for the options window ("/c", "/a"): the
// saver starts it and ends, and decodes no picture.
bool opensOptions(const std::string& commandLine);

}  // namespace saver
