// The saver's answers to --help, -h and --version, given before it looks for
// a display.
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

}  // namespace saver
