#include "decoder/TakenDate.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "DecoderWire.h"
#include "decoder/Tiff.h"

namespace decoder {
namespace {

constexpr std::uint16_t ExifPointerTag = 0x8769;
constexpr std::uint16_t DateTimeOriginalTag = 0x9003;
constexpr std::uint16_t Ascii = 2, Long = 4;
// The date's 19 characters and its NUL.
constexpr std::size_t DateBytes = 20;

// Reads up to `size` bytes at `offset`; fewer at the end of the file or on
// an error.
std::size_t readAt(int fd, std::uint8_t* to, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// A block of `size` bytes at `offset`, when it is no larger than what is
// read for a date at most.
std::string blockAt(int fd, std::uint64_t offset, std::uint64_t size) {
    if (size == 0 || size > MaxTakenBytes) return {};
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    if (readAt(fd, block.data(), block.size(), offset) != block.size()) return {};
    return takenFromExifBlock(block.data(), block.size());
}

// JPEG: the segments from the start of image to the start of scan.
std::string fromJpeg(int fd) {
    std::uint64_t at = 2;
    for (int segments = 0; segments < 1000 && at < MaxTakenBytes; ++segments) {
        std::uint8_t header[4];
        if (readAt(fd, header, sizeof header, at) != sizeof header || header[0] != 0xFF) break;
        if (header[1] == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        // Start of scan, end of image: no more segments before the pixels.
        if (header[1] == 0xDA || header[1] == 0xD9) break;
        const std::uint64_t length = std::uint64_t{header[2]} << 8 | header[3];
        if (length < 2) break;
        if (header[1] == 0xE1) {
            std::string taken = blockAt(fd, at + 4, length - 2);
            if (!taken.empty()) return taken;
        }
        at += 2 + length;
    }
    return {};
}

// PNG: the chunks before the image data; eXIf must come before it.
std::string fromPng(int fd) {
    std::uint64_t at = 8;
    for (int chunks = 0; chunks < 1000 && at < MaxTakenBytes; ++chunks) {
        std::uint8_t header[8];
        if (readAt(fd, header, sizeof header, at) != sizeof header) break;
        const std::uint32_t length = be32(header);
        if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0)
            break;
        if (std::memcmp(header + 4, "eXIf", 4) == 0) return blockAt(fd, at + 8, length);
        at += 12 + std::uint64_t{length};
    }
    return {};
}

// WebP: a RIFF file of chunks; the EXIF chunk comes after the image data,
// whose header tells how far to skip.
std::string fromWebp(int fd) {
    std::uint8_t riff[12];
    if (readAt(fd, riff, sizeof riff, 0) != sizeof riff) return {};
    const std::uint64_t end = std::uint64_t{le32(riff + 4)} + 8;
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < 64 && at + 8 <= end; ++chunks) {
        std::uint8_t header[8];
        if (readAt(fd, header, sizeof header, at) != sizeof header) break;
        const std::uint32_t size = le32(header + 4);
        if (std::memcmp(header, "EXIF", 4) == 0) return blockAt(fd, at + 8, size);
        at += 8 + std::uint64_t{size} + (size & 1);
    }
    return {};
}

// A TIFF file is its own EXIF structure, its directories where it says.
std::string fromTiffFile(int fd) {
    std::vector<std::uint8_t> head(MaxTakenBytes);
    const std::size_t size = readAt(fd, head.data(), head.size(), 0);
    return takenFromTiff(head.data(), size);
}

}  // namespace

std::string takenFromTiff(const std::uint8_t* data, std::size_t size) {
    const Tiff tiff(data, size);
    if (!tiff.valid()) return {};
    const std::size_t pointer = tiff.entry(tiff.firstDirectory(), ExifPointerTag);
    if (pointer == 0 || tiff.u16(pointer + 2) != Long || tiff.u32(pointer + 4) != 1) return {};
    const std::size_t date = tiff.entry(tiff.u32(pointer + 8), DateTimeOriginalTag);
    // Twenty characters, NUL included, so never in the entry itself.
    if (date == 0 || tiff.u16(date + 2) != Ascii || tiff.u32(date + 4) < DateBytes - 1) return {};
    const std::size_t at = tiff.u32(date + 8);
    if (at > size || size - at < DateBytes - 1) return {};
    std::string text(reinterpret_cast<const char*>(data + at), DateBytes - 1);
    return platform::wire::wellFormedTaken(text) ? text : std::string();
}

std::string takenFromExifBlock(const std::uint8_t* data, std::size_t size) {
    const Tiff tiff = Tiff::fromExifBlock(data, size);
    return takenFromTiff(tiff.data(), tiff.size());
}

std::string takenDate(int fd) {
    std::uint8_t magic[12] = {};
    const std::size_t got = readAt(fd, magic, sizeof magic, 0);
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return fromJpeg(fd);
    if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return fromPng(fd);
    if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0)
        return fromWebp(fd);
    if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
        return fromTiffFile(fd);
    return {};
}

}  // namespace decoder
