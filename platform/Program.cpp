/*
 * Finds the directory the program runs from, keeps its command line as one text and starts other
 * programs detached. The directory override and the command line live in function-local statics,
 * which the setters overwrite and the getters copy.
 */
#include "platform/Program.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "platform/Error.h"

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
    // An empty override means none, so setting "" brings back the lookup through /proc/self/exe.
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
    // argv[0] is left out, and the arguments are joined without quoting: "a b" and "c" give "a b
    // c".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    commandLineText() = text;
}

void setCommandLine(const std::string& text) { commandLineText() = text; }

void startProgram(const std::string& path, const std::vector<std::string>& args) {
    // X_OK also holds for a directory that may be searched, hence the second test.
    if (access(path.c_str(), X_OK) != 0 || std::filesystem::is_directory(path)) {
        throw Error(err::FileNotFound, "File not found: " + path);
    }
    QStringList arguments;
    for (const auto& a : args) arguments << QString::fromStdString(a);
    if (!QProcess::startDetached(QString::fromStdString(path), arguments)) {
        throw Error(err::FileNotFound, "Cannot start " + path);
    }
}

}  // namespace platform
