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

// Names the directory below each of those homes that holds the product's
// files: the settings store, the key containers, the password file and the
// toolkit's settings. Each program names it once as it starts; nothing below
// the programs has a name of its own for it. The empty name is none.
void setProductName(const std::string& name);
// The name set. A program that comes to its files without having named
// them ends at once and says so: a fault of the program, never of the
// user's files, and no place to guess.
const std::string& productName();
// configHome() and dataHome() with productName() below them.
std::string productConfigHome();
std::string productDataHome();

}  // namespace platform
