/*
 * Gives bounded access to a regular file, with byte 0 being wherever the descriptor stood at
 * construction. Every read goes through one positioned loop that stops at a given end, so only
 * read() carries a position from call to call. The other readers size a buffer, fill it and shrink
 * it to what really arrived, so a short result is how they report an early end or a failed read.
 */
#include "decoder/Source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "decoder/Light.h"

namespace decoder {

Source::Source(int fd, long long limit) : fd_(fd), limit_(limit) {
    struct stat st {};
    // Anything else could block (a FIFO) or never end (a device).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw NotAPicture("not a regular file");
    start_ = lseek(fd, 0, SEEK_CUR);
    if (start_ < 0) throw NotAPicture("not a file that can be read");
}

std::size_t Source::readAt(long long from, void* to, std::size_t n, long long end) const {
    if (from >= end) return 0;
    // Cut to what lies before the end: 20 bytes wanted at 90 with the end at 100 become 10.
    n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), end - from));
    auto* bytes = static_cast<char*>(to);
    std::size_t done = 0;
    // pread may return less than asked, so it is repeated; an error keeps the bytes already read.
    while (done < n) {
        const ssize_t got = pread(fd_, bytes + done, n - done,
                                  start_ + static_cast<off_t>(from) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

long long Source::size() const {
    struct stat st {};
    // A failed fstat counts as empty, as does a file now shorter than the starting offset.
    return fstat(fd_, &st) == 0 ? std::max<long long>(st.st_size - start_, 0) : 0;
}

Bytes Source::head(std::size_t n) const {
    Bytes bytes(n);
    bytes.resize(readAt(0, bytes.data(), n, limit_));
    return bytes;
}

Bytes Source::tail(std::size_t n) const {
    const long long end = std::min(size(), limit_);
    // For the last 12 bytes of 1000 this is 988; for a file of 8 it is 0, and all 8 are read.
    const long long from = std::max<long long>(end - static_cast<long long>(n), 0);
    Bytes bytes(static_cast<std::size_t>(end - from));
    bytes.resize(readAt(from, bytes.data(), bytes.size(), end));
    return bytes;
}

Bytes Source::at(long long from, std::size_t n) const {
    // A length from the file itself may be anything: no more is allocated
    // than the file holds there.
    const long long end = std::min(size(), limit_);
    // A start beyond the end gives a negative length, clamped to an empty result.
    Bytes bytes(
        static_cast<std::size_t>(std::clamp<long long>(end - from, 0, static_cast<long long>(n))));
    bytes.resize(readAt(from, bytes.data(), bytes.size(), end));
    return bytes;
}

std::size_t Source::read(void* to, std::size_t n) {
    const std::size_t got = readAt(position_, to, n, limit_);
    position_ += static_cast<long long>(got);
    return got;
}

Bytes Source::all() const {
    const long long size = this->size();
    if (size > limit_) throw NotAPicture("file too large");
    // The file may still grow while it is read: one byte more than the limit
    // tells.
    const long long end = limit_ + 1;
    Bytes bytes;
    long long done = 0;
    // Asking for one byte beyond the known size makes the first read come up short, which ends the
    // loop without a second one. The size is only a hint: a file that grew is followed in steps of
    // 1 MiB.
    for (long long chunk = std::max<long long>(size + 1, 1 << 16); done < end;) {
        bytes.resize(static_cast<std::size_t>(std::min(done + chunk, end)));
        const std::size_t want =
            static_cast<std::size_t>(static_cast<long long>(bytes.size()) - done);
        const std::size_t got = readAt(done, bytes.data() + done, want, end);
        done += static_cast<long long>(got);
        if (got < want) break;
        chunk = 1 << 20;
    }
    // With a limit of 10, up to 11 bytes are read, and the eleventh proves the file too large.
    if (done > limit_) throw NotAPicture("file too large");
    bytes.resize(static_cast<std::size_t>(done));
    return bytes;
}

}  // namespace decoder
