#include "decoder/Source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "decoder/Decoder.h"

namespace decoder {

Source::Source(int fd, qint64 limit) : fd_(fd), limit_(limit) {
    struct stat st {};
    // Anything else could block (a FIFO) or never end (a device).
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw NotAPicture("not a regular file");
    start_ = lseek(fd, 0, SEEK_CUR);
    if (start_ < 0) throw NotAPicture("not a file that can be read");
}

std::size_t Source::readAt(qint64 from, void* to, std::size_t n, qint64 end) const {
    if (from >= end) return 0;
    n = static_cast<std::size_t>(std::min<qint64>(static_cast<qint64>(n), end - from));
    auto* bytes = static_cast<char*>(to);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd_, bytes + done, n - done,
                                  start_ + static_cast<off_t>(from) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

QByteArray Source::head(std::size_t n) const {
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    bytes.truncate(static_cast<qsizetype>(readAt(0, bytes.data(), n, limit_)));
    return bytes;
}

std::size_t Source::read(void* to, std::size_t n) {
    const std::size_t got = readAt(position_, to, n, limit_);
    position_ += static_cast<qint64>(got);
    return got;
}

QByteArray Source::all() const {
    struct stat st {};
    const qint64 size = fstat(fd_, &st) == 0 ? st.st_size - start_ : 0;
    if (size > limit_) throw NotAPicture("file too large");
    // The file may still grow while it is read: one byte more than the limit
    // tells.
    const qint64 end = limit_ + 1;
    QByteArray bytes;
    qint64 done = 0;
    for (qint64 chunk = std::max<qint64>(size + 1, 1 << 16); done < end;) {
        bytes.resize(static_cast<qsizetype>(std::min(done + chunk, end)));
        const std::size_t want = static_cast<std::size_t>(bytes.size() - done);
        const std::size_t got = readAt(done, bytes.data() + done, want, end);
        done += static_cast<qint64>(got);
        if (got < want) break;
        chunk = 1 << 20;
    }
    if (done > limit_) throw NotAPicture("file too large");
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

}  // namespace decoder
