// When a picture was taken, as its EXIF DateTimeOriginal says, read from
// the file's structure alone (no pixels decoded): the JPEG's APP1 segment,
// the PNG's eXIf chunk, the WebP's EXIF chunk, or a TIFF file's own
// directories. No Qt, no image library; every offset and length is checked
// against what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace decoder {

// How far into a JPEG or PNG its EXIF block is looked for, and the largest
// block read; a WebP's chunk headers are followed to its EXIF chunk, a
// TIFF's directories within this much of its start.
inline constexpr std::size_t MaxTakenBytes = 256 << 10;

// "YYYY:MM:DD HH:MM:SS" as the regular file open on `fd` says it, read
// with pread (its offset stays where it was); empty when it says none, a
// date that is not well formed (platform::wire::wellFormedTaken; EXIF's
// "0000:00:00 00:00:00" for an unknown one among them), or the file cannot
// be read.
std::string takenDate(int fd);

// The same from a TIFF structure as EXIF blocks hold it ("II*\0" or
// "MM\0*" and on): DateTimeOriginal in the EXIF directory its first
// directory points to.
std::string takenFromTiff(const std::uint8_t* tiff, std::size_t size);
// From a JPEG APP1 payload or a PNG eXIf / WebP EXIF chunk: the TIFF
// structure, after an "Exif\0\0" prefix where there is one.
std::string takenFromExifBlock(const std::uint8_t* data, std::size_t size);

}  // namespace decoder
