/*
 * Adds up shared memory by walking a process's /proc entries and storing one size per object in a
 * map keyed by the object's identity, so a second holder or mapping adds nothing. addOf() runs the
 * descriptor pass, then the mapping pass, which looks up SysV segments in a table kept for that
 * one call. Keys set aside by leaveOut() are skipped by every way of adding.
 */
#include "SharedMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ProcFile.h"

namespace bench {
namespace {

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A file that lives in memory only: a memfd ("/memfd:NAME (deleted)") or a
// file of /dev/shm.
bool sharedFile(const char* path) {
    return startsWith(path, "/memfd:") || startsWith(path, "/dev/shm/");
}

}  // namespace

void SharedMemory::addOf(pid_t pid) {
    segmentsRead_ = false;
    // Descriptors go first: their size comes from the file itself, and the mapping pass then skips
    // those keys instead of perhaps settling for a mapping's length.
    addDescriptorsOf(pid);
    addMappingsOf(pid);
}

void SharedMemory::add(const SharedMemory& other) {
    for (const auto& [key, kib] : other.objects_) {
        // An object that both sides hold takes the size from other, not the sum of the two.
        if (!leftOut_.contains(key)) objects_.insert_or_assign(key, kib);
    }
}

void SharedMemory::leaveOut() {
    for (const auto& object : objects_) leftOut_.insert(object.first);
    objects_.clear();
}

long SharedMemory::kib() const {
    long total = 0;
    for (const auto& object : objects_) total += object.second;
    return total;
}

void SharedMemory::addDescriptorsOf(pid_t pid) {
    for (const struct stat& st : filesHeldBy(pid, sharedFile)) {
        const Key key{Kind::File, static_cast<unsigned long>(st.st_dev),
                      static_cast<unsigned long>(st.st_ino)};
        // st_blocks counts units of 512 bytes, so 2048 blocks make 1024 KiB.
        if (!leftOut_.contains(key))
            objects_.insert_or_assign(key, static_cast<long>(st.st_blocks / 2));
    }
}

void SharedMemory::addMappingsOf(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string maps = readProcFile(base + "/maps");
    std::size_t at = 0;
    while (at < maps.size()) {
        std::size_t end = maps.find('\n', at);
        if (end == std::string::npos) end = maps.size();
        const std::string line = maps.substr(at, end - at);
        // Moved on before the line is parsed, so that a continue below cannot read the same line
        // for ever.
        at = end + 1;
        // START-END PERMS OFFSET MAJOR:MINOR INODE PATH
        unsigned long start = 0, stop = 0, inode = 0;
        unsigned major = 0, minor = 0;
        int pathAt = 0;
        // %n is not counted in sscanf's result, so five means every number was read; pathAt stays
        // 0 if the scan stops before it.
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %x:%x %lu %n", &start, &stop, &major, &minor,
                        &inode, &pathAt) < 5 ||
            pathAt <= 0) {
            continue;
        }
        const char* path = line.c_str() + pathAt;
        if (startsWith(path, "/SYSV")) {
            // A SysV segment's inode is its id.
            const Key key{Kind::Segment, inode, 0};
            if (leftOut_.contains(key) || objects_.contains(key)) continue;
            const long kib = segmentKiB(inode);
            objects_.emplace(key, kib >= 0 ? kib : static_cast<long>((stop - start) / 1024));
        } else if (sharedFile(path)) {
            // Built from the same device and inode numbers as in the descriptor pass, so a file
            // both held and mapped gets one key.
            const Key key{Kind::File, static_cast<unsigned long>(::makedev(major, minor)), inode};
            if (leftOut_.contains(key) || objects_.contains(key)) continue;
            // The file's own pages through the mapping's entry (root, or
            // CAP_CHECKPOINT_RESTORE); else the mapping's length at most.
            char name[64];
            std::snprintf(name, sizeof name, "/map_files/%lx-%lx", start, stop);
            struct stat st {};
            // Without a readable entry, a mapping 200000-300000 counts as 0x100000 / 1024 = 1024
            // KiB, even if fewer pages are allocated.
            const long kib = ::stat((base + name).c_str(), &st) == 0
                                 ? static_cast<long>(st.st_blocks / 2)
                                 : static_cast<long>((stop - start) / 1024);
            objects_.emplace(key, kib);
        }
    }
}

long SharedMemory::segmentKiB(unsigned long id) {
    if (!segmentsRead_) {
        segments_.clear();
        std::istringstream table(readProcFile("/proc/sysvipc/shm"));
        std::string header;
        std::getline(table, header);
        std::istringstream names(header);
        std::vector<std::string> columns;
        for (std::string name; names >> name;) columns.push_back(name);
        // The number of columns stands for a column not found, as no index reaches it.
        std::size_t idAt = columns.size(), rssAt = columns.size();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == "shmid") idAt = i;
            if (columns[i] == "rss") rssAt = i;
        }
        for (std::string row; std::getline(table, row);) {
            std::istringstream fields(row);
            std::vector<std::string> values;
            for (std::string value; fields >> value;) values.push_back(value);
            if (idAt >= values.size()) continue;
            // Without an rss column (an old kernel), the segment's size.
            std::size_t sizeAt = rssAt;
            if (sizeAt >= values.size()) {
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (columns[i] == "size") sizeAt = i;
            }
            if (sizeAt >= values.size()) continue;
            segments_[std::stoul(values[idAt])] =
                static_cast<long>(std::stoull(values[sizeAt]) / 1024);
        }
        segmentsRead_ = true;
    }
    const auto found = segments_.find(id);
    // The -1 keeps a missing segment apart from one with 0 KiB resident, and sends the caller to
    // the mapping's length.
    return found == segments_.end() ? -1 : found->second;
}

}  // namespace bench
