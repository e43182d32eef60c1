#include "toolkit/JpegDecoder.h"

#include <QRgb>
#include <QtGlobal>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

namespace toolkit {
namespace {

// The area average in fixed point, sized for SSE2's 16-bit multiplies. Down
// the rows, bytes times weights that sum to 1 << DownBits stay below 1 << 15;
// across, those sums times weights that sum to 1 << AcrossBits stay below
// 1 << 31.
constexpr int DownBits = 7;
constexpr int AcrossBits = 14;
constexpr int Shift = AcrossBits + DownBits;

// libjpeg writes pixels in Format_RGB32's byte order; the padding byte must
// read 0xff.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_BGRX;
constexpr int Blue = 0, Green = 1, Red = 2, Pad = 3;
#else
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_XRGB;
constexpr int Pad = 0, Red = 1, Green = 2, Blue = 3;
#endif

// How `from` samples average down to `to` (0 < to <= from). Output i takes
// `count[i]` source samples from `first[i]` on, weighted in order by the
// next `count[i]` entries of `weight`, which sum to 1 << bits. Each weight is
// the output's share of the source sample; the rounding telescopes, so every
// output's weights sum exactly and a flat area stays flat.
struct Taps {
    std::vector<int> first, count;
    std::vector<std::uint32_t> weight;
};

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

// What one source row gives to the output rows: `w` to output row `out`, and
// `wNext` to the row after it when it straddles the two. `ends` when it is
// the last source row of `out`.
struct RowShare {
    int out = 0;
    std::uint32_t w = 0, wNext = 0;
    bool ends = false;
};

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
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] = static_cast<std::uint16_t>(sum[i] + static_cast<std::uint16_t>(src[i] * w));
    }
}

// Averages the summed rows `sum` across by `across` into the RGB32 row `out`.
// `sum` has one pixel of zeros beyond its end, so taps can go in pairs.
void averageAcross(const std::uint16_t* sum, const Taps& across, QRgb* out) {
    const std::uint32_t* weight = across.weight.data();
    const int width = static_cast<int>(across.first.size());
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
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
        out[x] = static_cast<QRgb>(_mm_cvtsi128_si32(total)) | 0xff000000u;
    }
#else
    constexpr std::uint32_t half = 1u << (Shift - 1);
    for (int x = 0; x < width; ++x) {
        const std::uint16_t* p = sum + 4 * across.first[x];
        std::uint32_t r = half, g = half, b = half;
        for (int n = across.count[x]; n > 0; --n, p += 4) {
            const std::uint32_t k = *weight++;
            r += p[Red] * k;
            g += p[Green] * k;
            b += p[Blue] * k;
        }
        out[x] = qRgb(static_cast<int>(r >> Shift), static_cast<int>(g >> Shift),
                      static_cast<int>(b >> Shift));
    }
#endif
}

// Adobe's CMYK as libjpeg gives it (stored inverted), to RGB32 in place, the
// way Qt's own reader turns it.
void cmykToRgb32(std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x, row += 4) {
        const unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        row[Red] = static_cast<std::uint8_t>(k * c / 255);
        row[Green] = static_cast<std::uint8_t>(k * m / 255);
        row[Blue] = static_cast<std::uint8_t>(k * y / 255);
        row[Pad] = 0xff;
    }
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" {
[[noreturn]] void jumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
// Warnings (a file cut short, stray bytes) are not failures; nothing to say.
void stayQuiet(j_common_ptr) {}
}

class Decoder {
  public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (created_) jpeg_destroy_decompress(&info_);
        if (file_ != nullptr) std::fclose(file_);
    }

    QImage decode(const std::string& path, QSize size);

  private:
    // Runs libjpeg calls with a way back from its errors. libjpeg leaves
    // through longjmp, so `steps` holds nothing that needs destroying while
    // it calls into the library; everything else lives in the decoder.
    template <class Steps>
    bool guarded(const Steps& steps) {
        if (setjmp(error_.jump) != 0) return false;
        steps();
        return true;
    }
    bool start(QSize size);
    bool readStraight();
    bool readAveraged();
    void takeRow(int line, std::uint8_t* row);

    jpeg_decompress_struct info_{};
    ErrorManager error_{};
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool cmyk_ = false;

    QImage image_;
    std::vector<std::uint8_t> rows_;
    Taps across_;
    std::vector<RowShare> down_;
    std::vector<std::uint16_t> sum_, next_;
};

bool Decoder::start(QSize size) {
    info_.err = jpeg_std_error(&error_.base);
    error_.base.error_exit = jumpOnError;
    error_.base.output_message = stayQuiet;
    created_ = true;
    return guarded([&] {
               jpeg_create_decompress(&info_);
               jpeg_stdio_src(&info_, file_);
               jpeg_read_header(&info_, TRUE);
               switch (info_.jpeg_color_space) {
                   case JCS_GRAYSCALE:
                   case JCS_YCbCr:
                   case JCS_RGB:
                       info_.out_color_space = Rgb32Layout;
                       break;
                   case JCS_CMYK:
                   case JCS_YCCK:
                       info_.out_color_space = JCS_CMYK;
                       cmyk_ = true;
                       break;
                   default:
                       info_.out_color_space = JCS_UNKNOWN;
                       return;
               }
               // The smallest of libjpeg's M/8 scales that is not smaller than the
               // size asked for; 8/8 always is.
               for (unsigned m = 1; m <= 8; ++m) {
                   info_.scale_num = m;
                   info_.scale_denom = 8;
                   jpeg_calc_output_dimensions(&info_);
                   if (static_cast<int>(info_.output_width) >= size.width() &&
                       static_cast<int>(info_.output_height) >= size.height()) {
                       break;
                   }
               }
               jpeg_start_decompress(&info_);
           }) &&
           info_.out_color_space != JCS_UNKNOWN && info_.output_components == 4 &&
           static_cast<int>(info_.output_width) >= size.width() &&
           static_cast<int>(info_.output_height) >= size.height();
}

// The scaled output is the size asked for: rows go straight into the image.
bool Decoder::readStraight() {
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const int width = image_.width();
    return guarded([&] {
               while (info_.output_scanline < info_.output_height) {
                   JSAMPROW rows[4];
                   const JDIMENSION first = info_.output_scanline;
                   const JDIMENSION want = std::min<JDIMENSION>(4, info_.output_height - first);
                   for (JDIMENSION r = 0; r < want; ++r)
                       rows[r] = bits + qsizetype{first + r} * stride;
                   const JDIMENSION got = jpeg_read_scanlines(&info_, rows, want);
                   if (got == 0) return;
                   if (cmyk_) {
                       for (JDIMENSION r = 0; r < got; ++r) cmykToRgb32(rows[r], width);
                   }
               }
           }) &&
           info_.output_scanline == info_.output_height;
}

// Source rows come a few at a time and are summed down as they come; each
// output row is averaged across once its last source row is in. No more than
// a few rows of the scaled output are ever held.
bool Decoder::readAveraged() {
    const int width = image_.width();
    const int sourceWidth = static_cast<int>(info_.output_width);
    across_ = makeTaps(sourceWidth, width, AcrossBits);
    down_ = rowShares(static_cast<int>(info_.output_height), image_.height());
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(sourceWidth);
    // One pixel more than a row, left zero, for taps taken in pairs.
    sum_.assign(rowBytes + 4, 0);
    next_.assign(rowBytes + 4, 0);
    constexpr int Batch = 4;
    rows_.resize(Batch * rowBytes);
    return guarded([&] {
               JSAMPROW rows[Batch];
               for (int r = 0; r < Batch; ++r) rows[r] = rows_.data() + r * rowBytes;
               while (info_.output_scanline < info_.output_height) {
                   const JDIMENSION first = info_.output_scanline;
                   const JDIMENSION got = jpeg_read_scanlines(&info_, rows, Batch);
                   if (got == 0) return;
                   for (JDIMENSION r = 0; r < got; ++r)
                       takeRow(static_cast<int>(first + r), rows[r]);
               }
           }) &&
           info_.output_scanline == info_.output_height;
}

void Decoder::takeRow(int line, std::uint8_t* row) {
    if (cmyk_) cmykToRgb32(row, static_cast<int>(info_.output_width));
    const RowShare& share = down_[line];
    const std::size_t n = 4 * static_cast<std::size_t>(info_.output_width);
    addRow(row, static_cast<std::uint16_t>(share.w), sum_.data(), n);
    if (share.wNext != 0) addRow(row, static_cast<std::uint16_t>(share.wNext), next_.data(), n);
    if (!share.ends) return;
    averageAcross(sum_.data(), across_, reinterpret_cast<QRgb*>(image_.scanLine(share.out)));
    std::swap(sum_, next_);
    std::fill(next_.begin(), next_.end(), 0);
}

QImage Decoder::decode(const std::string& path, QSize size) {
    if (size.isEmpty()) return {};
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr || !start(size)) return {};
    image_ = QImage(size, QImage::Format_RGB32);
    if (image_.isNull()) return {};
    const bool exact = static_cast<int>(info_.output_width) == size.width() &&
                       static_cast<int>(info_.output_height) == size.height();
    if (!(exact ? readStraight() : readAveraged())) return {};
    return std::move(image_);
}

}  // namespace

QImage decodeJpeg(const std::string& path, QSize size) { return Decoder().decode(path, size); }

}  // namespace toolkit
