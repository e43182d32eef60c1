#include "RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Registry.h"
#include "RegistryError.h"
#include "UserDirs.h"
#include "WholeFiles.h"

namespace platform {
namespace registry {
namespace {

std::string storeDirectory() { return productConfigHome(); }

// How long a temporary file of the store may go unwritten before it is taken
// for one a killed save left: far longer than any save takes.
constexpr std::chrono::seconds LeftAfter{10};

std::string errnoText(int error) { return std::strerror(error); }

LONG codeForErrno(int error) {
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED
                                                                 : ERROR_CANTWRITE;
}

// Creates `dir` and its missing parents with mode 0700.
LONG makeDirectories(const std::string& dir) {
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            return fail(codeForErrno(error),
                        "cannot create the directory " + part + ": " + errnoText(error));
        }
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(ERROR_CANTWRITE, dir + " is not a directory");
    }
    return ERROR_SUCCESS;
}

// Appends what `fd` holds to `out`, up to `most` bytes in all; more is left
// unread. Gives 0, or the errno of a failed read.
int readAtMost(int fd, std::size_t most, std::string& out) {
    char buf[8192];
    while (out.size() < most) {
        const ssize_t n = read(fd, buf, std::min(sizeof buf, most - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return 0;
}

LONG tooLarge(const std::string& path) {
    return fail(ERROR_BADDB, path +
                                 ": the file is larger than 16 MiB, far more than settings take; "
                                 "it is left as it is and not written");
}

// The file's text into `text`: the status, with text empty for a file that
// is not there.
LONG readStoreFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ERROR_SUCCESS;
        return fail(ERROR_ACCESS_DENIED, path + ": cannot be read: " + errnoText(error));
    }
    // The size on record refuses a large file without reading it; the read
    // itself stops one byte past the limit for files that do not tell their
    // size or grow meanwhile.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uintmax_t>(st.st_size) > LargestStore) {
            close(fd);
            return tooLarge(path);
        }
        text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    const int readError = readAtMost(fd, LargestStore + 1, text);
    close(fd);
    if (readError != 0) {
        return fail(ERROR_ACCESS_DENIED, path + ": cannot be read: " + errnoText(readError));
    }
    return text.size() > LargestStore ? tooLarge(path) : ERROR_SUCCESS;
}

// An empty file, or one of blanks and line ends only, holds nothing there is
// to lose.
bool holdsNothing(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text.find_first_not_of("\r\n") == std::string_view::npos;
}

// Replaces the store's file with `bytes` so that a reader sees either the
// old file or the new one, never a part.
LONG replaceStoreFile(const std::string& bytes) {
    const std::string path = registryFilePath();
    const ReplaceOutcome outcome = replaceFile(path, bytes);
    if (outcome.error == 0) return ERROR_SUCCESS;
    return fail(
        codeForErrno(outcome.error),
        path + (outcome.created ? ": cannot be written: " : ": cannot create a temporary file: ") +
            errnoText(outcome.error));
}

LONG wouldBeTooLarge() {
    return fail(ERROR_CANTWRITE,
                registryFilePath() + ": the store would grow beyond 16 MiB; it is left as it is");
}

// Writes `keys` back when `change` changed them.
LONG writeBack(const std::function<Change(Keys&)>& change, Keys& keys) {
    switch (change(keys)) {
        case Change::None:
            return ERROR_SUCCESS;
        case Change::TooLarge:
            return wouldBeTooLarge();
        case Change::Made:
            break;
    }
    const std::optional<std::string> text = storeText(keys);
    return text ? replaceStoreFile(*text) : wouldBeTooLarge();
}

}  // namespace

Loaded load(Keep keep) {
    Loaded result;
    const std::string path = registryFilePath();
    std::string text;
    result.status = readStoreFile(path, text);
    if (result.status != ERROR_SUCCESS || holdsNothing(text)) return result;
    if (std::optional<ParseError> e = readStoreText(text, result.keys, keep)) {
        result.keys = Keys();
        result.status = fail(ERROR_BADDB, path + ":" + std::to_string(e->line) + ": " + e->what +
                                              "; the file is left as it is and not written");
    }
    return result;
}

LONG modify(const std::function<Change(Keys&)>& change) {
    const std::string dir = storeDirectory();
    if (const LONG r = makeDirectories(dir); r != ERROR_SUCCESS) return r;
    const std::string lockPath = registryFilePath() + ".lock";
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        const int error = errno;
        return fail(codeForErrno(error), lockPath + ": cannot be opened: " + errnoText(error));
    }
    while (flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(lockFd);
            return fail(ERROR_CANTWRITE, lockPath + ": cannot be locked: " + errnoText(error));
        }
    }
    // Every save of the store takes the lock, so no temporary file beside
    // it is being written now; the age spares one that a save elsewhere,
    // not taking it, may be writing.
    removeLeftTemporaries(registryFilePath(), LeftAfter);
    Loaded loaded = load(Keep::every());
    const LONG result =
        loaded.status == ERROR_SUCCESS ? writeBack(change, loaded.keys) : loaded.status;
    close(lockFd);  // releases the lock
    return result;
}

}  // namespace registry

std::string registryFilePath() { return registry::storeDirectory() + "/user.reg"; }

}  // namespace platform
