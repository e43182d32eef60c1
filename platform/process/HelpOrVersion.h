// The two questions a program answers before it needs a display: how it is
// called and which version it is.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// When the command line is exactly one of "--help" and "-h", prints `usage`
// to standard output; when it is exactly "--version", prints `name` and the
// version of this build. Either way gives the exit status then: 0, or 1 when
// standard output could not be written (said on standard error). Every
// other command line, more arguments included, gives nullopt: the program
// goes on as it always does.
std::optional<int> answerHelpOrVersion(int argc, char** argv, std::string_view name,
                                       std::string_view usage);

}  // namespace platform
