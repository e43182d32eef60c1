#include "decoder/InProcessDecoder.h"

#include <exception>
#include <utility>

#include "decoder/Decoder.h"
#include "decoder/TakenDate.h"

namespace decoder {

std::optional<toolkit::DecodedPicture> InProcessDecoder::decode(
    int fd, const std::vector<platform::FitScreen>& boxes) {
    try {
        Decoded decoded = decoder::decode(fd, std::vector<Box>(boxes.begin(), boxes.end()));
        return toolkit::DecodedPicture{decoded.fullSize, std::move(decoded.images), takenDate(fd)};
    } catch (const std::exception&) {
        // NotAPicture, or a fault of ours on this file: either way this one
        // file is no picture, and the show goes on.
        return std::nullopt;
    }
}

InProcessDecoder* inProcessDecoder() {
    static InProcessDecoder decoder;
    return &decoder;
}

}  // namespace decoder
