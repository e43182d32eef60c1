// The user's base directories, as the XDG base directory rules give them.
#pragma once

#include <string>

namespace platform {

// $HOME, else the home directory of the user's password entry.
std::string homeDirectory();
// ${XDG_CONFIG_HOME:-~/.config}; a relative XDG value is ignored.
std::string configHome();
// ${XDG_DATA_HOME:-~/.local/share}; a relative XDG value is ignored.
std::string dataHome();

}  // namespace platform
