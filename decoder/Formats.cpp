#include "decoder/Formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace decoder {
namespace {

bool startsWith(const Bytes& bytes, std::string_view start, std::size_t at = 0) {
    return bytes.size() >= at + start.size() &&
           std::memcmp(bytes.data() + at, start.data(), start.size()) == 0;
}

bool endsWith(const Bytes& bytes, std::string_view end) {
    return bytes.size() >= end.size() &&
           std::memcmp(bytes.data() + bytes.size() - end.size(), end.data(), end.size()) == 0;
}

// `head` without a leading byte-order mark and white space.
Bytes trimmedText(const Bytes& head) {
    auto from = head.begin();
    if (startsWith(head, "\xef\xbb\xbf")) from += 3;
    from = std::find_if(from, head.end(), [](std::uint8_t c) { return !std::isspace(c); });
    return Bytes(from, head.end());
}

}  // namespace

bool isJpeg(const Bytes& head) { return startsWith(head, "\xff\xd8\xff"); }

bool isPng(const Bytes& head) { return startsWith(head, "\x89PNG\r\n\x1a\n"); }

bool isSvg(const Bytes& head) {
    if (startsWith(head, "\x1f\x8b")) return true;
    const Bytes text = trimmedText(head);
    for (const std::string_view start : {"<?xml", "<svg", "<!--", "<!DOCTYPE svg"}) {
        if (startsWith(text, start)) return true;
    }
    return false;
}

bool forOtherDecoders(const Bytes& head, const Bytes& tail) {
    // HEIF and AVIF, as libheif tells them, and the like: what libheif makes
    // nothing of is no picture there either.
    if (startsWith(head, "ftyp", 4)) return true;
    for (const std::string_view signature :
         {std::string_view("GIF8"), std::string_view("BM"), std::string_view("II*\0", 4),
          std::string_view("MM\0*", 4), std::string_view("II+\0", 4), std::string_view("MM\0+", 4),
          std::string_view("\0\0\1\0", 4), std::string_view("\0\0\2\0", 4),
          std::string_view("icns"), std::string_view("\x8aMNG"), std::string_view("\x8bJNG"),
          std::string_view("/* XPM */")}) {
        if (startsWith(head, signature)) return true;
    }
    // WBMP: type 0, fixed header 0, and nothing else to tell it by.
    if (startsWith(head, std::string_view("\0\0", 2))) return true;
    // Netpbm's P1 to P6.
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return true;
    if (startsWith(trimmedText(head), "#define")) return true;
    // TGA 2.0 ends in its signature; Qt's reader reads no other.
    return endsWith(tail, std::string_view("TRUEVISION-XFILE.\0", 18));
}

}  // namespace decoder
