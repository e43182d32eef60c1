// Shared memory that no process's private pages hold and the machine cannot
// take back while it lives: memfds, SysV segments (MIT-SHM's), files in
// /dev/shm. Each object once however many processes hold a descriptor of
// it or map it, by the pages it has: a file's allocated blocks, a SysV
// segment's resident pages.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <tuple>

namespace bench {

class SharedMemory {
  public:
    // Adds what `pid` holds a descriptor of or maps, but for what was left
    // out (leaveOut). A process gone adds nothing.
    void addOf(pid_t pid);
    // Adds every object of `other`.
    void add(const SharedMemory& other);
    // Forgets every object counted; what is left out stays left out.
    void clear() { objects_.clear(); }
    // Leaves out from now on the objects counted now (what a server had
    // before the show), and forgets them.
    void leaveOut();

    // The pages of every object counted, in KiB.
    long kib() const;
    std::size_t count() const { return objects_.size(); }

  private:
    // A SysV segment by its id; a file by its device and inode.
    enum class Kind { File, Segment };
    using Key = std::tuple<Kind, unsigned long, unsigned long>;
    void addMappingsOf(pid_t pid);
    void addDescriptorsOf(pid_t pid);
    // The resident KiB of the SysV segment `id`, from /proc/sysvipc/shm
    // (read once for each addOf); -1 when it is not there.
    long segmentKiB(unsigned long id);

    std::map<Key, long> objects_;
    std::set<Key> leftOut_;
    std::map<unsigned long, long> segments_;
    bool segmentsRead_ = false;
};

}  // namespace bench
