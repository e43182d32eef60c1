#include "RunningProgram.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Error.h"

namespace platform {
namespace {
std::string& overriddenDirectory() {
    static std::string dir;
    return dir;
}
std::string& commandLineText() {
    static std::string text;
    return text;
}
}  // namespace

std::string programDirectory() {
    if (!overriddenDirectory().empty()) return overriddenDirectory();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    std::string dir = exe.parent_path().string();
    return dir.empty() ? "/" : dir;
}

void setProgramDirectory(const std::string& dir) { overriddenDirectory() = dir; }

std::string commandLine() { return commandLineText(); }

void setCommandLine(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    commandLineText() = text;
}

void setCommandLine(const std::string& text) { commandLineText() = text; }

void startProgram(const std::string& path, const std::vector<std::string>& args) {
    if (access(path.c_str(), X_OK) != 0 || std::filesystem::is_directory(path)) {
        throw Error(err::FileNotFound, "File not found: " + path);
    }
    // The path and the arguments go to execv as the bytes they are: a
    // directory whose name is not UTF-8 is still found.
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // A grandchild of its own session, so this program never waits for it
    // and leaves no zombie behind.
    const pid_t child = fork();
    if (child < 0) throw Error(err::FileNotFound, "Cannot start " + path);
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Error(err::FileNotFound, "Cannot start " + path);
    }
}

}  // namespace platform
