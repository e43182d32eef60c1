// The options program's answers to --help, -h and --version, given before it
// looks for a display.
#pragma once

#include <optional>

namespace options {

// The usage or the version on standard output and the exit status, when the
// command line asks for exactly one of them; nullopt otherwise, and the
// window opens as always (the program reads no other command line).
std::optional<int> answerHelpOrVersion(int argc, char** argv);

}  // namespace options
