// What a read of the screen gives back: its middle row and middle column,
// each pixel's red, green and blue. Two pictures of a show never agree along
// both lines, and a picture fitted to the screen and centred always crosses
// both.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

using ScreenSample = std::vector<std::uint32_t>;

// True when every sampled pixel is black: the screen before a picture, a
// cleared form, a lock's cover.
inline bool isBlack(const ScreenSample& sample) {
    return std::all_of(sample.begin(), sample.end(), [](std::uint32_t p) { return p == 0; });
}

}  // namespace bench
