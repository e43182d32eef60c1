// What the saver and its decoding helpers (kova-decoder, kova-decoder-all)
// say to each other
// over their socket. Header only: the helper includes it without linking the
// platform library.
//
// Once it has shut itself off, and before it reads any request, the helper
// says Hello: a helper that ends before that did not end on a picture.
//
// The saver sends one Request, with two descriptors (SCM_RIGHTS): the picture
// file, opened read-only, and a memfd for the pixels. The saver made the
// memfd, sized it for every box's slot and sealed it against growing and
// shrinking, so the helper needs to make no file of its own and the saver's
// mappings can never lose their pages. The helper writes each image at the
// start of its slot through a mapping it drops before it answers, and sends
// one Reply without descriptors. The saver then seals the memfd against
// writing (which fails while any writable mapping is left) and maps it
// read-only. Messages are whole datagrams (SOCK_SEQPACKET), one at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::wire {

inline constexpr std::uint32_t HelloMagic = 0x4b4f5648;    // "KOVH"
inline constexpr std::uint32_t RequestMagic = 0x4b4f5651;  // "KOVQ"
inline constexpr std::uint32_t ReplyMagic = 0x4b4f5652;    // "KOVR"
// More distinct sizes than any desk has monitors.
inline constexpr std::uint32_t MaxBoxes = 16;
// The helper's end of the socket, as it finds it when it starts.
inline constexpr int HelperSocket = 3;
// How many descriptors come with a request: the picture, then the memfd.
inline constexpr int RequestDescriptors = 2;
// The slot of a box that asks for the picture's own size: the largest image
// a decoder hands back (2^26 pixels, four bytes each).
inline constexpr std::uint64_t MaxImageBytes = std::uint64_t{1} << 28;

struct Hello {
    std::uint32_t magic = HelloMagic;
    // 1 when its seccomp filter holds; 0 where the kernel took none.
    std::uint32_t filtered = 0;
};

struct Slot {
    // The screen the image is fitted to, as PictureFit.h fits it:
    // its size in logical pixels (0 x 0 asks for the picture's own size),
    // its twips per logical pixel and its device pixels per logical pixel.
    std::int32_t width = 0;
    std::int32_t height = 0;
    double twipsPerPixel = 15;
    double ratio = 1;
    // Where in the memfd the image starts (a whole number of pages), and
    // how many bytes it may take there.
    std::uint64_t offset = 0;
    std::uint64_t capacity = 0;
};

struct Request {
    std::uint32_t magic = RequestMagic;
    std::uint32_t count = 0;
    std::uint64_t id = 0;
    Slot boxes[MaxBoxes];
};

enum class Status : std::uint32_t {
    Picture = 1,
    NotAPicture = 2,
    // The file is of a format this helper does not decode and the other
    // may: the light helper's answer for what needs Qt or libheif.
    NotDecodedHere = 3,
};
enum class Format : std::uint32_t { Rgb32 = 1, Argb32Premultiplied = 2 };

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Format; rows are width * 4 bytes apart, from the start of the slot.
    std::uint32_t format = 0;
    std::uint32_t reserved = 0;
};

struct Reply {
    std::uint32_t magic = ReplyMagic;
    std::uint32_t status = 0;
    std::uint64_t id = 0;
    // The picture's own size, upright.
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
    Image images[MaxBoxes];
    // When the picture was taken, "YYYY:MM:DD HH:MM:SS" as its EXIF says,
    // NUL-terminated; all NULs when it says nothing.
    char taken[20] = {};
};

// Whether `text` is a date and time of the form "YYYY:MM:DD HH:MM:SS" with a
// year above 0, a month from 1 to 12, a day from 1 to 31, an hour below 24,
// minutes below 60 and seconds up to 60 (a leap second): what a helper may
// say of when a picture was taken.
constexpr bool wellFormedTaken(std::string_view text) {
    if (text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char wanted = i == 4 || i == 7 || i == 13 || i == 16 ? ':' : i == 10 ? ' ' : 0;
        if (wanted != 0 ? c != wanted : (c < '0' || c > '9')) return false;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = 0; i < digits; ++i) n = n * 10 + (text[at + i] - '0');
        return n;
    };
    const int month = number(5, 2), day = number(8, 2);
    return number(0, 4) > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) <= 60;
}

}  // namespace platform::wire
