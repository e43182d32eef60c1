// Scaling by area averaging against the exact average of each output
// pixel's area, for scales that take one or two source pixels across per
// output pixel and for ones that take more, down and up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "decoder/AreaAverager.h"

namespace {

// The exact area average of `image` at (x, y) of an image of `to` pixels, one
// channel.
double exactAverage(const decoder::Image& image, decoder::Size to, int x, int y, int channel) {
    const double sx = static_cast<double>(image.width()) / to.width;
    const double sy = static_cast<double>(image.height()) / to.height;
    double total = 0;
    for (int v = static_cast<int>(y * sy); v < image.height() && v < (y + 1) * sy; ++v) {
        const double h = std::min<double>(v + 1, (y + 1) * sy) - std::max<double>(v, y * sy);
        for (int u = static_cast<int>(x * sx); u < image.width() && u < (x + 1) * sx; ++u) {
            const double w = std::min<double>(u + 1, (x + 1) * sx) - std::max<double>(u, x * sx);
            total += w * h * image.row(v)[4 * u + channel];
        }
    }
    return total / (sx * sy);
}

TEST(AreaAverager, EachOutputPixelIsTheAverageOfItsArea) {
    decoder::Image source({97, 61}, decoder::PixelFormat::Rgb32);
    ASSERT_FALSE(source.null());
    std::mt19937 random(7);
    for (int y = 0; y < source.height(); ++y) {
        for (int i = 0; i < 4 * source.width(); ++i) {
            source.row(y)[i] = i % 4 == 3 ? 0xff : static_cast<std::uint8_t>(random());
        }
    }
    // Two source pixels at most across (odd and even widths), and more;
    // and larger than the source, both ways, and one way only (each output
    // pixel then takes the one or two source pixels under it).
    for (const decoder::Size to :
         {decoder::Size{96, 60}, decoder::Size{73, 61}, decoder::Size{49, 31}, decoder::Size{13, 7},
          decoder::Size{1, 1}, decoder::Size{194, 122}, decoder::Size{150, 100},
          decoder::Size{120, 40}, decoder::Size{50, 100}, decoder::Size{97, 183}}) {
        const decoder::Image out = decoder::areaAveraged(source, to);
        ASSERT_EQ(out.size(), to);
        int worst = 0;
        for (int y = 0; y < to.height; ++y) {
            for (int x = 0; x < to.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double want = exactAverage(source, to, x, y, c);
                    worst = std::max(worst, std::abs(out.row(y)[4 * x + c] -
                                                     static_cast<int>(std::lround(want))));
                }
                EXPECT_EQ(out.row(y)[4 * x + 3], 0xff);
            }
        }
        // Within the rounding of weights in 128ths down the rows.
        EXPECT_LE(worst, 2) << to.width << "x" << to.height;
    }
}

}  // namespace
