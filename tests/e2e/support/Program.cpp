/*
 * Starts a child process with fork and execve, follows its exit, and ends it with its process
 * group. The constructor does the allocating and opening before fork, and the child sends back an
 * errno over a pipe if it cannot start the program. After that, `checkExit` records the exit
 * status without reaping, `waitForExit` polls it, and `terminate` signals, sweeps the group and
 * reaps, in that order. Destruction and move assignment go through `release`, so an object with a
 * positive `pid_` is the one that must end that child.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "Files.h"
#include "support/Paths.h"
#include "support/Wait.h"

extern char** environ;

namespace e2e {
namespace {

std::filesystem::path findExecutable(const std::filesystem::path& path) {
    // Made absolute because the child changes directory before execve; a relative path would
    // otherwise be resolved against the program's working directory.
    if (path.string().find('/') != std::string::npos) return std::filesystem::absolute(path);
    const char* searchPath = std::getenv("PATH");
    std::stringstream dirs(searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory.
        auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / path;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("no program named " + path.string() + " on PATH");
}

Environment currentEnvironment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Splits at the first '=' only, so "A=b=c" gives the name "A" and the value "b=c".
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return env;
}

int openLog(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    return fd;
}

// Between fork and exec only async-signal-safe calls: the test process may
// have other threads (Qt's, the sanitizers').
[[noreturn]] void runChild(const char* file, char* const* argv, char* const* envp, const char* dir,
                           int in, int out, int err, int passFd, pid_t parent, int reportFd) {
    // Both parent and child call setpgid, so the group exists whichever of them runs first.
    setpgid(0, 0);
    // A test that crashes or is killed by its runner must not leave an X
    // server or a program holding grabs behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is not sent for a parent that died before prctl took effect; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    // dup2 leaves close-on-exec off on the copies, so 0 to 3 survive execve while the lifted
    // originals close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (passFd >= 0) dup2(passFd, 3);
    // Descriptors the test opened without O_CLOEXEC are none of the program's
    // business.
    close_range(passFd >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
    // A failed chdir skips execve, and its errno is reported the same way as a failed execve's.
    if (*dir == '\0' || chdir(dir) == 0) execve(file, argv, envp);
    int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

std::atomic<int> logCounter{0};

// Moves `fd` above the descriptors the child is given (0 to 3), so that
// handing them over in the child can never overwrite one still needed.
int lifted(int fd) {
    if (fd < 0 || fd >= 10) return fd;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

}  // namespace

Program::Program(std::filesystem::path path, std::vector<std::string> args, Environment env,
                 std::filesystem::path workingDir)
    : Program(Launch{
          std::move(path), std::move(args), std::move(env), {}, std::move(workingDir), -1, {}}) {}

Program::Program(Launch launch) {
    const auto file = findExecutable(launch.path);
    commandText_ = launch.path.string();
    for (const auto& a : launch.args) commandText_ += " " + a;

    // The strings are all in place before pointers to them are taken, since a growing vector would
    // move them. They must outlive the fork, as execve reads them in the child.
    std::vector<std::string> argvText{launch.path.string()};
    argvText.insert(argvText.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged(currentEnvironment(), launch.env)) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto logDir = launch.logDir.empty() ? artifactDir() : launch.logDir;
    std::filesystem::create_directories(logDir);
    // The counter keeps launches of one program apart within this process: "kova" launched first
    // and second logs to "kova-1" and "kova-2".
    const auto stem =
        safeFileName(launch.logName.empty() ? launch.path.filename().string() : launch.logName) +
        "-" + std::to_string(++logCounter);
    stdoutPath_ = logDir / (stem + ".stdout");
    stderrPath_ = logDir / (stem + ".stderr");

    int in = lifted(open("/dev/null", O_RDONLY | O_CLOEXEC));
    int out = lifted(openLog(stdoutPath_));
    int err = lifted(openLog(stderrPath_));
    // A duplicate, so the caller's own descriptor stays open and unchanged.
    int passFd = launch.passFd >= 0 ? fcntl(launch.passFd, F_DUPFD_CLOEXEC, 10) : -1;
    int report[2];
    if (in < 0 || out < 0 || err < 0 || (launch.passFd >= 0 && passFd < 0) ||
        pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot prepare a child process: ") +
                                 std::strerror(errno));
    }
    // The child still writes to this end after filling 0 to 3, so it has to lie above them.
    report[1] = lifted(report[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        runChild(file.c_str(), argv.data(), envp.data(), launch.workingDir.c_str(), in, out, err,
                 passFd, parent, report[1]);
    }
    // Saved now because the close calls below may overwrite errno.
    const int forkError = errno;
    // While the parent held this write end, the read below would never see end of file after a
    // successful execve.
    close(report[1]);
    if (passFd >= 0) close(passFd);
    close(in);
    close(out);
    close(err);
    if (pid_ < 0) {
        close(report[0]);
        throw std::runtime_error("cannot fork for " + commandText_ + ": " +
                                 std::strerror(forkError));
    }
    setpgid(pid_, pid_);  // also here, so a signal sent at once reaches the group

    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A full int means the start failed. A successful execve closes the pipe's last write end, and
    // read returns 0.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        // Reaped here because the destructor does not run for an object whose constructor throws.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("cannot run " + file.string() + ": " + std::strerror(execError));
    }
}

Program::~Program() { release(); }

Program::Program(Program&& other) noexcept
    : commandText_(std::move(other.commandText_)),
      pid_(other.pid_),
      reaped_(other.reaped_),
      status_(other.status_),
      stdoutPath_(std::move(other.stdoutPath_)),
      stderrPath_(std::move(other.stderrPath_)) {
    // Leaves the source with nothing to end, so its destructor does not kill the program that
    // moved.
    other.pid_ = -1;
}

Program& Program::operator=(Program&& other) noexcept {
    if (this != &other) {
        // Ends the program held so far before its pid is overwritten.
        release();
        commandText_ = std::move(other.commandText_);
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        stdoutPath_ = std::move(other.stdoutPath_);
        stderrPath_ = std::move(other.stderrPath_);
        other.pid_ = -1;
    }
    return *this;
}

void Program::release() noexcept {
    if (pid_ <= 0) return;
    try {
        terminate();
    } catch (...) {
    }
}

// Notes the exit without reaping: the zombie keeps the pid, and with it the
// process group's id, from being reused until terminate() has swept the group.
bool Program::checkExit(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    siginfo_t info{};
    int rc;
    do {
        rc = waitid(P_PID, static_cast<id_t>(pid_), &info,
                    WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (rc != 0 && errno == EINTR);
    // With WNOHANG and a child still running, waitid succeeds but leaves `si_pid` at 0, which is
    // why `info` starts zeroed.
    if (rc != 0 || info.si_pid != pid_) return false;
    // An exit with code 3 gives 3; death by SIGKILL, signal 9, gives 137.
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return true;
}

bool Program::running() { return pid_ > 0 && !checkExit(false); }

std::optional<int> Program::waitForExit(std::chrono::milliseconds timeout) {
    waitUntil([&] { return checkExit(false); }, timeout, 10ms);
    return status_;
}

int Program::terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return status_.value_or(-1);
    if (!reaped_) {
        if (!checkExit(false)) {
            kill(-pid_, SIGTERM);
            // Reaches the program itself even if it has moved to another process group.
            kill(pid_, SIGTERM);
            if (!waitForExit(grace)) kill(pid_, SIGKILL);
            // Blocks until the exit is recorded; after SIGKILL this may take a moment.
            checkExit(true);
        }
        // Sweeps up group members that outlived the program, also when it ended by itself. It must
        // come before waitpid, which frees the pid for reuse.
        kill(-pid_, SIGKILL);
        int ignored;
        while (waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
        }
        // From here on the number may belong to another process, so later calls send no signals
        // and return the recorded status.
        reaped_ = true;
    }
    return status_.value_or(-1);
}

std::string Program::readStdout() const { return fixtures::readFile(stdoutPath_); }
std::string Program::readStderr() const { return fixtures::readFile(stderrPath_); }

std::string Program::describe() const {
    return commandText_ + " (pid " + std::to_string(pid_) + ")";
}

}  // namespace e2e
