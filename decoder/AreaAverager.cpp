#include "decoder/AreaAverager.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <utility>

namespace decoder {
namespace {

// The area average in fixed point, sized for SSE2's 16-bit multiplies. Down
// the rows, bytes times weights that sum to 1 << DownBits stay below 1 << 15;
// across, those sums times weights that sum to 1 << AcrossBits stay below
// 1 << 31.
constexpr int DownBits = 7;
constexpr int AcrossBits = 14;
constexpr int Shift = AcrossBits + DownBits;

using Taps = AreaAverager::Taps;
using RowShare = AreaAverager::RowShare;

// Each weight is the output's share of the source sample; the rounding
// telescopes, so every output's weights sum exactly and a flat area stays
// flat.
Taps makeTaps(int from, int to, int bits) {
    Taps taps;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.weight.reserve(static_cast<std::size_t>(from) + to);
    const std::int64_t one = std::int64_t{1} << bits;
    for (int i = 0; i < to; ++i) {
        // In units of 1/to of a source sample, output i spans [lo, hi) and
        // source sample s spans [s * to, (s + 1) * to).
        const std::int64_t lo = std::int64_t{i} * from;
        const std::int64_t hi = lo + from;
        const auto at = [&](std::int64_t u) { return ((u - lo) * one + from / 2) / from; };
        const int first = static_cast<int>(lo / to);
        const int last = static_cast<int>((hi - 1) / to);
        for (int s = first; s <= last; ++s) {
            const std::int64_t a = std::max(lo, std::int64_t{s} * to);
            const std::int64_t b = std::min(hi, std::int64_t{s + 1} * to);
            taps.weight.push_back(static_cast<std::uint32_t>(at(b) - at(a)));
        }
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
    }
    return taps;
}

std::vector<RowShare> rowShares(int from, int to) {
    const Taps taps = makeTaps(from, to, DownBits);
    std::vector<RowShare> shares(from);
    std::size_t k = 0;
    for (int y = 0; y < to; ++y) {
        for (int n = 0; n < taps.count[y]; ++n) {
            RowShare& share = shares[taps.first[y] + n];
            // Going down at least one source row per output row, a row shared
            // by two outputs is the last of one and the first of the next.
            if (n == 0 && y > 0 && share.ends) {
                share.wNext = taps.weight[k++];
            } else {
                share.out = y;
                share.w = taps.weight[k++];
            }
        }
        shares[taps.first[y] + taps.count[y] - 1].ends = true;
    }
    return shares;
}

// Adds the row `src` of `n` bytes, weighted by `w`, to `sum`.
void addRow(const std::uint8_t* __restrict src, std::uint16_t w, std::uint16_t* __restrict sum,
            std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, widened to 16 bits: the same sums as below,
    // where most of a picture's averaging time went.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        auto* at = reinterpret_cast<__m128i*>(sum + i);
        const __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), weight);
        const __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), weight);
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), low));
        _mm_storeu_si128(at + 1, _mm_add_epi16(_mm_loadu_si128(at + 1), high));
    }
#endif
    for (; i < n; ++i) {
        sum[i] = static_cast<std::uint16_t>(sum[i] + static_cast<std::uint16_t>(src[i] * w));
    }
}

// Averages the summed rows `sum` across by `across` into the row `out`, all
// four bytes of each pixel alike. `sum` has one pixel of zeros beyond its
// end, so taps can go in pairs.
void averageAcross(const std::uint16_t* sum, const Taps& across, std::uint32_t* out) {
    const std::uint32_t* weight = across.weight.data();
    const int width = static_cast<int>(across.first.size());
#if defined(__SSE2__)
    // Two source pixels' lanes interleaved, times their two weights, summed
    // in pairs: one multiply-add per two taps.
    const __m128i half = _mm_set1_epi32(1 << (Shift - 1));
    for (int x = 0; x < width; ++x) {
        const std::uint16_t* p = sum + 4 * across.first[x];
        __m128i total = half;
        for (int n = across.count[x]; n > 0; n -= 2, p += 8) {
            const std::uint32_t w0 = *weight++;
            const std::uint32_t w1 = n > 1 ? *weight++ : 0;
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4));
            const __m128i w = _mm_set1_epi32(static_cast<int>(w0 | (w1 << 16)));
            total = _mm_add_epi32(total, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
        }
        total = _mm_srli_epi32(total, Shift);
        total = _mm_packus_epi16(_mm_packs_epi32(total, total), total);
        const std::uint32_t pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
        std::memcpy(out + x, &pixel, sizeof pixel);
    }
#else
    constexpr std::uint32_t half = 1u << (Shift - 1);
    for (int x = 0; x < width; ++x) {
        const std::uint16_t* p = sum + 4 * across.first[x];
        std::uint32_t total[4] = {half, half, half, half};
        for (int n = across.count[x]; n > 0; --n, p += 4) {
            const std::uint32_t k = *weight++;
            for (int c = 0; c < 4; ++c) total[c] += p[c] * k;
        }
        std::uint8_t pixel[4];
        for (int c = 0; c < 4; ++c) pixel[c] = static_cast<std::uint8_t>(total[c] >> Shift);
        std::memcpy(out + x, pixel, sizeof pixel);
    }
#endif
}

#if defined(__SSE2__)
// The same for taps that all come in ones and twos (a picture scaled down by
// less than half across), each output pixel's two weights packed into one
// word: no loop per pixel, two pixels at a time.
void averageAcrossInPairs(const std::uint16_t* sum, const std::vector<int>& first,
                          const std::vector<std::uint32_t>& packed, std::uint32_t* out) {
    const __m128i half = _mm_set1_epi32(1 << (Shift - 1));
    const auto one = [&](std::size_t x) {
        const std::uint16_t* p = sum + 4 * first[x];
        const __m128i ab = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Lanes of the two source pixels interleaved: a0 b0 a1 b1 ...
        const __m128i lanes = _mm_unpacklo_epi16(ab, _mm_srli_si128(ab, 8));
        const __m128i w = _mm_set1_epi32(static_cast<int>(packed[x]));
        return _mm_srli_epi32(_mm_add_epi32(half, _mm_madd_epi16(lanes, w)), Shift);
    };
    const std::size_t width = first.size();
    std::size_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m128i both = _mm_packs_epi32(one(x), one(x + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(both, both));
    }
    if (x < width) {
        const __m128i last = _mm_packs_epi32(one(x), one(x));
        const std::uint32_t pixel =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(last, last)));
        std::memcpy(out + x, &pixel, sizeof pixel);
    }
}
#endif

}  // namespace

AreaAverager::AreaAverager(Size from, Image& out) : AreaAverager(from, out.size(), nullptr) {
    out_ = &image_.emplace(out);
}

AreaAverager::AreaAverager(Size from, Size to, Rows& out) : AreaAverager(from, to, &out) {}

AreaAverager::AreaAverager(Size from, Size to, Rows* out)
    : out_(out), sourceWidth_(from.width), copy_(from == to) {
    sourceHeight_ = from.height;
    if (copy_) return;
    across_ = makeTaps(from.width, to.width, AcrossBits);
    if (std::all_of(across_.count.begin(), across_.count.end(), [](int n) { return n <= 2; })) {
        std::size_t k = 0;
        for (const int n : across_.count) {
            const std::uint32_t w0 = across_.weight[k++];
            const std::uint32_t w1 = n > 1 ? across_.weight[k++] : 0;
            packed_.push_back(w0 | (w1 << 16));
        }
    }
    // One pixel more than a row, left zero, for taps taken in pairs.
    const std::size_t n = 4 * static_cast<std::size_t>(from.width) + 4;
    sum_.assign(n, 0);
    if (to.height > from.height) {
        // More rows than the source has: each output row takes the one or two
        // source rows under it, the last of them the row just come and the
        // other the one before, kept.
        up_ = makeTaps(from.height, to.height, DownBits);
        previous_.assign(4 * static_cast<std::size_t>(from.width), 0);
        return;
    }
    down_ = rowShares(from.height, to.height);
    next_.assign(n, 0);
}

void AreaAverager::averageInto(int out) {
    std::uint8_t* to = out_->rows(out, 1);
    if (to == nullptr) {
        failed_ = true;
        return;
    }
#if defined(__SSE2__)
    if (!packed_.empty()) {
        averageAcrossInPairs(sum_.data(), across_.first, packed_,
                             reinterpret_cast<std::uint32_t*>(to));
        return;
    }
#endif
    averageAcross(sum_.data(), across_, reinterpret_cast<std::uint32_t*>(to));
}

void AreaAverager::addEnlarging(int line, const std::uint8_t* row) {
    const std::size_t n = 4 * static_cast<std::size_t>(sourceWidth_);
    const int rows = static_cast<int>(up_.first.size());
    // Every output row whose last source row this is: its one or two rows
    // weighted, then averaged across.
    for (; written_ < rows && up_.first[written_] + up_.count[written_] - 1 == line; ++written_) {
        std::fill(sum_.begin(), sum_.end(), 0);
        for (int k = 0; k < up_.count[written_]; ++k) {
            const std::uint8_t* from = up_.first[written_] + k == line ? row : previous_.data();
            addRow(from, static_cast<std::uint16_t>(up_.weight[upTap_++]), sum_.data(), n);
        }
        averageInto(written_);
        if (failed_) return;
    }
    std::memcpy(previous_.data(), row, n);
}

void AreaAverager::add(const std::uint8_t* row) {
    if (done()) return;
    const int line = line_++;
    const std::size_t n = 4 * static_cast<std::size_t>(sourceWidth_);
    if (copy_) {
        std::uint8_t* to = out_->rows(line, 1);
        if (to == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(to, row, n);
        return;
    }
    if (!up_.first.empty()) {
        addEnlarging(line, row);
        return;
    }
    const RowShare& share = down_[line];
    addRow(row, static_cast<std::uint16_t>(share.w), sum_.data(), n);
    if (share.wNext != 0) addRow(row, static_cast<std::uint16_t>(share.wNext), next_.data(), n);
    if (!share.ends) return;
    averageInto(share.out);
    std::swap(sum_, next_);
    std::fill(next_.begin(), next_.end(), 0);
}

AreaAveragers::AreaAveragers(Size from, const std::vector<Size>& to,
                             const std::vector<Rows*>& out) {
    for (std::size_t i = 0; i < to.size() && i < out.size(); ++i)
        averagers_.push_back(std::make_unique<AreaAverager>(from, to[i], *out[i]));
}

Image areaAveraged(const Image& image, Size size) {
    if (image.size() == size) return image;
    if (size.empty()) return {};
    Image out(size, image.format());
    if (out.null()) return out;
    AreaAverager averager(image.size(), out);
    for (int y = 0; y < image.height(); ++y) averager.add(image.row(y));
    return out;
}

}  // namespace decoder
