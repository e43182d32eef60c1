// The bytes of a picture file, read from a descriptor the caller opened.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace decoder {

class Source {
  public:
    // Reads the regular file open on `fd` from its current offset on, at
    // most `limit` bytes. The descriptor's offset is never moved: reads are
    // positioned. Throws NotAPicture when `fd` is not a regular file.
    Source(int fd, qint64 limit);

    // The first `n` bytes (fewer when the file is shorter).
    QByteArray head(std::size_t n) const;
    // Reads on from where the last read ended, at most `n` bytes into `to`;
    // returns how many, 0 at the end (or at the limit, or on an error).
    std::size_t read(void* to, std::size_t n);
    // Everything from the start. Throws NotAPicture when the file holds
    // more than the limit.
    QByteArray all() const;

  private:
    // At most `n` bytes from `from` on, none beyond `end`.
    std::size_t readAt(qint64 from, void* to, std::size_t n, qint64 end) const;

    int fd_;
    off_t start_;
    qint64 limit_;
    qint64 position_ = 0;
};

}  // namespace decoder
