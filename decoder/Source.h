// The bytes of a picture file, read from a descriptor the caller opened.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decoder {

using Bytes = std::vector<std::uint8_t>;

class Source {
  public:
    // Reads the regular file open on `fd` from its current offset on, at
    // most `limit` bytes. The descriptor's offset is never moved: reads are
    // positioned. Throws NotAPicture when `fd` is not a regular file.
    Source(int fd, long long limit);

    // The first `n` bytes (fewer when the file is shorter).
    Bytes head(std::size_t n) const;
    // The last `n` bytes of what may be read (fewer when the file is
    // shorter).
    Bytes tail(std::size_t n) const;
    // Reads on from where the last read ended, at most `n` bytes into `to`;
    // returns how many, 0 at the end (or at the limit, or on an error).
    std::size_t read(void* to, std::size_t n);
    // Everything from the start. Throws NotAPicture when the file holds
    // more than the limit.
    Bytes all() const;
    // At most `n` bytes from `from` on (counted from the start), none
    // beyond the limit; leaves where read() goes on from as it was.
    Bytes at(long long from, std::size_t n) const;

  private:
    // At most `n` bytes from `from` on, none beyond `end`.
    std::size_t readAt(long long from, void* to, std::size_t n, long long end) const;
    // How many bytes the file holds from the start on.
    long long size() const;

    int fd_;
    off_t start_;
    long long limit_;
    long long position_ = 0;
};

}  // namespace decoder
