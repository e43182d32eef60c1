/*
 * Replaces a file through a temporary one in the same directory, removes such temporaries when a
 * replacement left them behind, and reads text from a descriptor. The replacement and the sweep
 * share one naming rule, the file's name, a dot and six letters, so the suffix, its letter count
 * and the name test must change together. No state is kept between calls.
 */
#include "WholeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace platform {
namespace {
// write may take only part of the bytes, so `done` moves on by what was taken: of 10 bytes with 4
// taken, the next call starts at byte 4 and asks for 6.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and replaceFile reads errno after a failure.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What mkostemp puts in place of its six X: letters and digits.
constexpr char TemporarySuffix[] = ".XXXXXX";
constexpr std::size_t TemporaryLetters = 6;

// Whether `name` is one replaceFile makes for the file named `file`.
bool isTemporaryOf(std::string_view name, std::string_view file) {
    // For "conf" the length must be 4 + 1 + 6 = 11, which also keeps the index of the dot below in
    // range.
    if (name.size() != file.size() + 1 + TemporaryLetters) return false;
    if (name.substr(0, file.size()) != file || name[file.size()] != '.') return false;
    for (const char c : name.substr(file.size() + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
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
        // Without a line end this is npos, and substr then takes the whole chunk.
        const std::size_t end = firstLine ? chunk.find_first_of("\r\n") : std::string_view::npos;
        out.append(chunk.substr(0, end));
        if (end != std::string_view::npos) return 0;
    }
}

ReplaceOutcome replaceFile(const std::string& path, const std::string& bytes) {
    std::string temp = path + TemporarySuffix;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return {errno, false};
    // The chain stops at the first step that fails, so errno is still that step's when read below.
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

int removeLeftTemporaries(const std::string& path, std::chrono::seconds olderThan) {
    const std::string dir = directoryOf(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return 0;
    const int dirFd = dirfd(listing);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, file)) continue;
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        // A file written in the future (a clock set back) is not old.
        if (now.tv_sec - st.st_mtim.tv_sec < olderThan.count()) continue;
        if (unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

}  // namespace platform
