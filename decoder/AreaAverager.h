// Pictures scaled by averaging each output pixel's area of the source, as
// the source's rows come: no more than a few rows are held besides the
// result, so a decoder can reduce a picture it never holds whole. Mostly
// down; up where a screen has more device pixels than the picture has for
// the logical pixels it covers (a small picture on a screen of scale 2), each
// output pixel then taking the one or two source pixels under it each way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decoder/Canvas.h"
#include "decoder/Image.h"

namespace decoder {

class AreaAverager {
  public:
    // Averages `from.height` rows of `from.width` pixels into `out`, whose
    // size is the size averaged to.
    // Pixels are four bytes in the byte order of `out`'s format: Rgb32 (its
    // padding byte 0xff) or Argb32Premultiplied. `out` must outlive this.
    AreaAverager(Size from, Image& out);
    // The same into `out`, rows of an image of `to` pixels.
    AreaAverager(Size from, Size to, Rows& out);
    AreaAverager(const AreaAverager&) = delete;
    AreaAverager& operator=(const AreaAverager&) = delete;

    // Takes the next source row, 4 * from.width() bytes.
    void add(const std::uint8_t* row);
    // Whether every source row has come, and every output row was written.
    bool done() const { return !failed_ && line_ == sourceHeight_; }

    // How `from` samples average to `to` (0 < to). Output i takes
    // `count[i]` source samples from `first[i]` on, weighted in order by the
    // next `count[i]` entries of `weight`, which sum to 1 << bits.
    struct Taps {
        std::vector<int> first, count;
        std::vector<std::uint32_t> weight;
    };
    // What one source row gives to the output rows: `w` to output row `out`,
    // and `wNext` to the row after it when it straddles the two. `ends` when
    // it is the last source row of `out`.
    struct RowShare {
        int out = 0;
        std::uint32_t w = 0, wNext = 0;
        bool ends = false;
    };

  private:
    AreaAverager(Size from, Size to, Rows* out);
    // The summed row averaged across into output row `out`.
    void averageInto(int out);
    // A source row, where there are more output rows than source rows.
    void addEnlarging(int line, const std::uint8_t* row);

    std::optional<ImageRows> image_;
    Rows* out_;
    int sourceWidth_;
    int sourceHeight_ = 0;
    bool failed_ = false;
    int line_ = 0;
    bool copy_;
    Taps across_;
    std::vector<RowShare> down_;
    std::vector<std::uint16_t> sum_, next_;
    // Enlarging down the rows: each output row's taps of the source rows,
    // the output rows written, the next of the taps' weights, and the
    // source row before the last come.
    Taps up_;
    int written_ = 0;
    std::size_t upTap_ = 0;
    std::vector<std::uint8_t> previous_;
    // Where no output pixel takes more than two source pixels across, the
    // two weights of each, packed into one word; else empty.
    std::vector<std::uint32_t> packed_;
};

// The same source rows averaged down into several images at once, each
// straight into its own rows: one pass over the picture for every box, and
// each image a single area average of it.
class AreaAveragers {
  public:
    // One image of `to[i]` into `out[i]` each; `out` must outlive this.
    AreaAveragers(Size from, const std::vector<Size>& to, const std::vector<Rows*>& out);
    void add(const std::uint8_t* row) {
        for (auto& averager : averagers_) averager->add(row);
    }
    bool done() const {
        for (const auto& averager : averagers_) {
            if (!averager->done()) return false;
        }
        return true;
    }

  private:
    std::vector<std::unique_ptr<AreaAverager>> averagers_;
};

// `image` averaged to `size`, in its format; `image` itself at its own size.
// Null for an empty size, or when there is no memory for it.
Image areaAveraged(const Image& image, Size size);

}  // namespace decoder
