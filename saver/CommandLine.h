// The saver's answers to --help, -h and --version, given before it looks for
// a display.
#pragma once

#include <optional>

namespace saver {

// The usage or the version on standard output and the exit status, when the
// command line asks for exactly one of them; nullopt otherwise, and every
// other command line keeps its meaning (anything unknown is show mode).
std::optional<int> answerHelpOrVersion(int argc, char** argv);

}  // namespace saver
