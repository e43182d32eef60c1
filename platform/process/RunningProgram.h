// The running program: its directory, its command line, and starting another
// program beside it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The directory of the running executable, without a trailing slash. Tests
// may point it elsewhere with setProgramDirectory.
std::string programDirectory();
void setProgramDirectory(const std::string& dir);

// The arguments after the program's name, joined by single blanks.
std::string commandLine();
void setCommandLine(int argc, char** argv);
void setCommandLine(const std::string& text);

// Starts `path` as a separate process, not waited for. Throws
// platform::Error(FileNotFound) when there is no such executable file and
// another Error when it cannot be started.
void startProgram(const std::string& path, const std::vector<std::string>& args = {});

}  // namespace platform
