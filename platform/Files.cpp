/*
 * Reads text from an open descriptor and replaces whole files so that a half-written one is not
 * seen. replaceFile fills a temporary file beside the target through writeAll, syncs it, renames
 * it over the target and then syncs the directory that directoryOf names.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for replaceFile to report.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/a" has its slash at 0 and gives "/"; "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

int readText(int fd, std::string& out, bool firstLine) {
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        const std::string_view chunk(buf, static_cast<std::size_t>(n));
        // With firstLine, "ab\ncd" appends "ab"; the rest of the chunk has been read from fd and
        // is dropped.
        const std::size_t end = firstLine ? chunk.find_first_of("\r\n") : std::string_view::npos;
        out.append(chunk.substr(0, end));
        if (end != std::string_view::npos) return 0;
    }
}

ReplaceOutcome replaceFile(const std::string& path, const std::string& bytes) {
    // The same directory means the same file system, which rename needs.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return {errno, false};
    bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // close can report a late write error; an earlier error is kept over it.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return {error == 0 ? EIO : error, true};
    }
    // The rename itself is durable only once the directory is.
    if (const int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {0, true};
}

}  // namespace platform
