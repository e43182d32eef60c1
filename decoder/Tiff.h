// A TIFF structure, as EXIF blocks hold one, read where it lies: its byte
// order from its header, and its numbers and directory entries at offsets
// that are checked against its size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoder {

class Tiff {
  public:
    // `data` of `size` bytes, which must outlive it. valid() is false unless
    // they begin with a TIFF header ("II*\0" or "MM\0*").
    Tiff(const std::uint8_t* data, std::size_t size);
    // The TIFF structure of a JPEG APP1 payload or a PNG eXIf / WebP EXIF
    // chunk, after an "Exif\0\0" prefix where there is one.
    static Tiff fromExifBlock(const std::uint8_t* data, std::size_t size);

    bool valid() const { return valid_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // The 16- and 32-bit numbers at `at`, in the structure's byte order;
    // `at` plus their width must lie within size().
    unsigned u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    // Where the first directory begins.
    std::size_t firstDirectory() const { return u32(4); }
    // The offset of the first 12-byte entry for `tag` in the directory at
    // `directory`; 0 when it has none, or the directory lies outside.
    std::size_t entry(std::size_t directory, unsigned tag) const;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool little_ = false;
    bool valid_ = false;
};

}  // namespace decoder
