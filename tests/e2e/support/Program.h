// A program under test, run as a child process of the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Environment.h"

namespace e2e {

using namespace std::chrono_literals;

class Program {
  public:
    struct Launch {
        // An absolute or relative path, or a bare name looked up on PATH.
        std::filesystem::path path;
        std::vector<std::string> args;
        // Added to (or replacing entries of) the test's own environment.
        Environment env;
        // Where stdout and stderr are written; artifactDir() when empty.
        std::filesystem::path logDir;
        // The program's working directory; the test's own when empty.
        std::filesystem::path workingDir;
        // When not negative, this descriptor of the test is the program's
        // descriptor 3 (for Xvfb's -displayfd).
        int passFd = -1;
        // What the log files are named after; the program's file name when
        // empty (a program started through a wrapper names the real one).
        std::string logName;
    };

    // Starts the program with its stdin on /dev/null and its stdout and stderr
    // in files. It runs in a process group of its own, which terminate() ends
    // as a whole, and it is killed if the test process dies first. Throws
    // std::runtime_error when the program cannot be found or executed.
    Program(std::filesystem::path path, std::vector<std::string> args = {}, Environment env = {},
            std::filesystem::path workingDir = {});
    explicit Program(Launch launch);

    // terminate()
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool running();

    // Waits up to `timeout` for the program to end. Returns its exit code,
    // or 128 + the signal number when a signal ended it (as a shell reports
    // it); nullopt when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // Ends the program: SIGTERM to its process group, SIGKILL after `grace`,
    // so whatever it started in its group ends too. Returns the program's
    // status as waitForExit() reports it. Harmless when it has already ended.
    int terminate(std::chrono::milliseconds grace = 5s);

    const std::filesystem::path& stdoutPath() const { return stdoutPath_; }
    const std::filesystem::path& stderrPath() const { return stderrPath_; }
    std::string readStdout() const;
    std::string readStderr() const;

    // "path arg arg (pid N)", for failure messages.
    std::string describe() const;

  private:
    bool checkExit(bool block);
    void release() noexcept;

    std::string commandText_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::optional<int> status_;
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
};

}  // namespace e2e
