/*
 * Parses a TIFF header once at construction, then answers tag lookups by scanning directory
 * entries in the caller's bytes, without copying them.
 */
#include "decoder/Tiff.h"

#include <cstring>

namespace decoder {

Tiff::Tiff(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    if (size < 8) return;
    little_ = data[0] == 'I' && data[1] == 'I';
    if (!little_ && !(data[0] == 'M' && data[1] == 'M')) return;
    // Needs little_ settled first, since u16 follows it: bytes 2A 00 give 42 only in little-endian
    // order.
    valid_ = u16(2) == 42;
}

Tiff Tiff::fromExifBlock(const std::uint8_t* data, std::size_t size) {
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return {data + 6, size - 6};
    return {data, size};
}

unsigned Tiff::u16(std::size_t at) const {
    return little_ ? data_[at] | data_[at + 1] << 8 : data_[at] << 8 | data_[at + 1];
}

std::uint32_t Tiff::u32(std::size_t at) const {
    return little_ ? u16(at) | std::uint32_t{u16(at + 2)} << 16
                   : std::uint32_t{u16(at)} << 16 | u16(at + 2);
}

std::size_t Tiff::entry(std::size_t directory, unsigned tag) const {
    // valid_ implies at least 8 bytes, so size_ - 2 cannot wrap.
    if (!valid_ || directory < 8 || directory > size_ - 2) return 0;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + 12 * std::size_t{i};
        // A count larger than the data holds ends the search here.
        if (at + 12 > size_) break;
        if (u16(at) == tag) return at;
    }
    return 0;
}

}  // namespace decoder
