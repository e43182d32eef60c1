/*
 * Reads /proc with plain system calls, giving an empty result for a process that cannot be opened,
 * since one may end at any moment.
 */
#include "ProcFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

std::string readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Ends at end of file or on an error, which keeps the text read so far.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<struct stat> filesHeldBy(pid_t pid, bool (*wanted)(const char* target)) {
    std::vector<struct stat> files;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = fds + "/" + entry->d_name;
        char target[128];
        // readlink adds no terminator, so a byte is spared; `wanted` sees at most 127 characters.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (!wanted(target)) continue;
        struct stat st {};
        // Following the descriptor's link reaches even a deleted file.
        if (::stat(link.c_str(), &st) == 0) files.push_back(st);
    }
    ::closedir(dir);
    return files;
}

}  // namespace bench
