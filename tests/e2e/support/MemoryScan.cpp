#include "support/MemoryScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

// No heap, stack or library of the programs comes near this; the sanitizer's
// shadow memory and the address space its allocator reserves are far beyond.
constexpr std::uint64_t LargestScanned = std::uint64_t{64} << 30;
constexpr std::uint64_t PresentOrSwapped = (std::uint64_t{1} << 63) | (std::uint64_t{1} << 62);

struct Mapping {
    std::uint64_t begin = 0, end = 0;
};

std::vector<Mapping> readableMappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) throw std::runtime_error("no /proc/" + std::to_string(pid) + "/maps");
    std::vector<Mapping> found;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode >> name;
        if (perms.empty() || perms[0] != 'r') continue;
        // Kernel pages that read as errors, or not at all.
        if (name.rfind("[vvar", 0) == 0 || name == "[vsyscall]") continue;
        Mapping m;
        const auto dash = range.find('-');
        m.begin = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (m.end - m.begin > LargestScanned) continue;
        found.push_back(m);
    }
    return found;
}

// Whether `p` matches at `at`.
bool matchesAt(std::string_view memory, std::size_t at, const Pattern& p) {
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
        if (p.mask[i] != '\0' && memory[at + i] != p.bytes[i]) return false;
    }
    return true;
}

class Counter {
  public:
    explicit Counter(const std::vector<Pattern>& patterns)
        : patterns_(patterns), counts_(patterns.size(), 0) {
        for (const auto& p : patterns) longest_ = std::max(longest_, p.bytes.size());
    }
    // The next bytes of one run of memory.
    void feed(const char* data, std::size_t size) {
        const std::size_t carried = buffer_.size();
        buffer_.append(data, size);
        const std::string_view all(buffer_);
        for (std::size_t i = 0; i < patterns_.size(); ++i) {
            const Pattern& p = patterns_[i];
            if (p.bytes.empty()) continue;
            // Every pattern starts with a byte that must match.
            for (auto at = all.find(p.bytes[0]); at != std::string_view::npos;
                 at = all.find(p.bytes[0], at + 1)) {
                if (at + p.bytes.size() > all.size()) break;
                // A match inside what was carried over was counted before.
                if (at + p.bytes.size() > carried && matchesAt(all, at, p)) ++counts_[i];
            }
        }
        const std::size_t keep = std::min(buffer_.size(), longest_ > 0 ? longest_ - 1 : 0);
        buffer_.erase(0, buffer_.size() - keep);
    }
    // Memory that does not follow on from what was fed.
    void gap() { buffer_.clear(); }
    const std::vector<std::size_t>& counts() const { return counts_; }

  private:
    const std::vector<Pattern>& patterns_;
    std::vector<std::size_t> counts_;
    std::size_t longest_ = 0;
    std::string buffer_;
};

// `text` with each character widened to `width` bytes, every byte to match.
Pattern widened(std::string_view text, std::size_t width) {
    Pattern p;
    for (char c : text) {
        p.bytes += c;
        p.bytes.append(width - 1, '\0');
    }
    p.mask.assign(p.bytes.size(), '\xff');
    return p;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::vector<std::size_t> countInMemory(pid_t pid, const std::vector<Pattern>& patterns) {
    const std::string proc = "/proc/" + std::to_string(pid);
    Fd mem{open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC)};
    if (mem.fd < 0) {
        throw std::runtime_error(proc + "/mem cannot be opened: " + std::strerror(errno));
    }
    // Which pages are in RAM or swap; without it every page is read.
    Fd pagemap{open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC)};
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));

    Counter counter(patterns);
    std::vector<char> chunk(1 << 20);
    std::vector<std::uint64_t> entries(chunk.size() / page);
    std::size_t readAnything = 0;
    for (const Mapping& m : readableMappings(pid)) {
        counter.gap();
        for (std::uint64_t at = m.begin; at < m.end;) {
            const std::uint64_t pages =
                std::min<std::uint64_t>((m.end - at) / page, entries.size());
            std::uint64_t present = pages;  // pages from `at` on that can be read in one go
            if (pagemap.fd >= 0) {
                const ssize_t got = pread(pagemap.fd, entries.data(), pages * sizeof entries[0],
                                          static_cast<off_t>(at / page * sizeof entries[0]));
                if (got == static_cast<ssize_t>(pages * sizeof entries[0])) {
                    if ((entries[0] & PresentOrSwapped) == 0) {
                        std::uint64_t absent = 1;
                        while (absent < pages && (entries[absent] & PresentOrSwapped) == 0)
                            ++absent;
                        at += absent * page;
                        counter.gap();
                        continue;
                    }
                    present = 1;
                    while (present < pages && (entries[present] & PresentOrSwapped) != 0) ++present;
                }
            }
            const std::uint64_t want = present * page;
            const ssize_t n = pread(mem.fd, chunk.data(), want, static_cast<off_t>(at));
            if (n > 0) {
                counter.feed(chunk.data(), static_cast<std::size_t>(n));
                ++readAnything;
            }
            const auto got = static_cast<std::uint64_t>(std::max<ssize_t>(n, 0));
            if (got == want) {
                at += want;
                continue;
            }
            // A page that cannot be read (a file mapped past its end): on
            // after it.
            counter.gap();
            at += (got / page + 1) * page;
        }
    }
    if (readAnything == 0) throw std::runtime_error("nothing of " + proc + " could be read");
    return counter.counts();
}

Pattern utf8(std::string_view text) { return widened(text, 1); }
Pattern utf16(std::string_view text) { return widened(text, 2); }
Pattern utf32(std::string_view text) { return widened(text, 4); }

Pattern spread(std::string_view text, std::size_t stride) {
    Pattern p;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t at = i * stride;
        p.bytes.resize(at + 2, '\0');
        p.mask.resize(at + 2, '\0');
        p.bytes[at] = text[i];
        p.mask[at] = p.mask[at + 1] = '\xff';
    }
    return p;
}

}  // namespace e2e
