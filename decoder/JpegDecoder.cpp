#include "decoder/JpegDecoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "decoder/AreaAverager.h"
#include "decoder/Canvas.h"
#include "decoder/Light.h"
#include "decoder/Orientation.h"
#include "decoder/Sizing.h"
#include "decoder/Source.h"

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h, for its message codes.
#include <jerror.h>

namespace decoder {
namespace {

// libjpeg writes pixels in Format_RGB32's byte order; the padding byte reads
// 0xff.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_BGRX;
constexpr int Blue = 0, Green = 1, Red = 2, Pad = 3;
#else
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_XRGB;
constexpr int Pad = 0, Red = 1, Green = 2, Blue = 3;
#endif

// The M/8 scales a picture is decoded at. libjpeg-turbo has fast (SIMD)
// code for 1/8, 2/8, 4/8 and 8/8 alone: at 3/8, 5/8, 6/8 and 7/8 its plain
// C takes longer than the next of the fast scales does, with the area
// average down from it on top (a 1080x1920 JPEG for a 608x1080 screen:
// 7.7 ms at 8/8 against 8.9 at 5/8; 24 MP for 1620x1080: 62 ms at 4/8
// against 69 at 3/8).
#if defined(LIBJPEG_TURBO_VERSION)
constexpr unsigned Scales[] = {1, 2, 4, 8};
#else
constexpr unsigned Scales[] = {1, 2, 3, 4, 5, 6, 7, 8};
#endif

// A progressive file goes over the whole picture once per scan; a handful
// is usual, and thousands only make decoding endless. libjpeg-turbo's own
// TurboJPEG stops at the same count.
constexpr int MaxScans = 500;
// What libjpeg may allocate, above all the coefficients of a progressive
// file, which it holds whole.
constexpr long MaxMemory = 1L << 30;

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

// The file's bytes a buffer at a time; at the end of the file, an end
// marker, so a file cut short decodes as far as it goes, as libjpeg's own
// sources do.
struct SourceManager {
    jpeg_source_mgr base;
    Source* source;
    std::array<JOCTET, 1 << 16> buffer;
};

// C linkage for the library's callbacks; static, as every decoder has its
// own.
extern "C" {
[[noreturn]] static void jumpOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
// Warnings (a file cut short, stray bytes) are not failures; nothing to say.
static void stayQuiet(j_common_ptr) {}

static void countScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MaxScans) {
        info->err->msg_code = JERR_BAD_PROGRESSION;
        info->err->error_exit(info);
    }
}

static void startSource(j_decompress_ptr) {}

static boolean fillSource(j_decompress_ptr info) {
    auto* manager = reinterpret_cast<SourceManager*>(info->src);
    std::size_t got = manager->source->read(manager->buffer.data(), manager->buffer.size());
    if (got == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        manager->buffer[0] = 0xff;
        manager->buffer[1] = JPEG_EOI;
        got = 2;
    }
    manager->base.next_input_byte = manager->buffer.data();
    manager->base.bytes_in_buffer = got;
    return TRUE;
}

static void skipSource(j_decompress_ptr info, long count) {
    auto& base = info->src;
    while (count > static_cast<long>(base->bytes_in_buffer)) {
        count -= static_cast<long>(base->bytes_in_buffer);
        fillSource(info);
    }
    if (count > 0) {
        base->next_input_byte += count;
        base->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

static void endSource(j_decompress_ptr) {}
}

class Decoder {
  public:
    explicit Decoder(Source& source) { source_.source = &source; }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (created_) jpeg_destroy_decompress(&info_);
    }

    Image decode(Sizing& sizing, Canvas* canvas);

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
    bool readHeader();
    Orientation orientation() const;
    bool start(Size size);
    bool readStraight(Rows& out);
    bool readAveraged(const std::vector<Size>& sizes, const std::vector<Rows*>& out);

    jpeg_decompress_struct info_{};
    ErrorManager error_{};
    SourceManager source_{};
    jpeg_progress_mgr progress_{};
    bool created_ = false;
    bool cmyk_ = false;

    // The image, unless it is drawn on a canvas instead.
    Image image_;
    std::vector<std::uint8_t> rows_;
};

bool Decoder::readHeader() {
    info_.err = jpeg_std_error(&error_.base);
    error_.base.error_exit = jumpOnError;
    error_.base.output_message = stayQuiet;
    created_ = true;
    return guarded([&] {
        jpeg_create_decompress(&info_);
        info_.mem->max_memory_to_use = MaxMemory;
        progress_.progress_monitor = countScans;
        info_.progress = &progress_;
        source_.base.init_source = startSource;
        source_.base.fill_input_buffer = fillSource;
        source_.base.skip_input_data = skipSource;
        source_.base.resync_to_restart = jpeg_resync_to_restart;
        source_.base.term_source = endSource;
        info_.src = &source_.base;
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xffff);
        jpeg_read_header(&info_, TRUE);
    });
}

Orientation Decoder::orientation() const {
    for (jpeg_saved_marker_ptr m = info_.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::equal(m->data, m->data + 6, "Exif\0\0")) {
            return Orientation::fromExifBlock(m->data, m->data_length);
        }
    }
    return {};
}

bool Decoder::start(Size size) {
    return guarded([&] {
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
               // The smallest of the scales that is not smaller than the size
               // asked for; else 8/8, the picture's own pixels, enlarged by
               // the averager (a small picture on a screen of scale 2).
               for (const unsigned m : Scales) {
                   info_.scale_num = m;
                   info_.scale_denom = 8;
                   jpeg_calc_output_dimensions(&info_);
                   if (static_cast<int>(info_.output_width) >= size.width &&
                       static_cast<int>(info_.output_height) >= size.height) {
                       break;
                   }
               }
               jpeg_start_decompress(&info_);
           }) &&
           info_.out_color_space != JCS_UNKNOWN && info_.output_components == 4 &&
           (info_.scale_num == info_.scale_denom ||
            (static_cast<int>(info_.output_width) >= size.width &&
             static_cast<int>(info_.output_height) >= size.height));
}

// The scaled output is the size asked for: rows go straight into `out`.
bool Decoder::readStraight(Rows& out) {
    const int width = static_cast<int>(info_.output_width);
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    return guarded([&] {
               while (info_.output_scanline < info_.output_height) {
                   JSAMPROW rows[4];
                   const JDIMENSION first = info_.output_scanline;
                   const JDIMENSION want = std::min<JDIMENSION>(4, info_.output_height - first);
                   std::uint8_t* at = out.rows(static_cast<int>(first), static_cast<int>(want));
                   if (at == nullptr) return;
                   for (JDIMENSION r = 0; r < want; ++r) rows[r] = at + r * stride;
                   const JDIMENSION got = jpeg_read_scanlines(&info_, rows, want);
                   if (got == 0) return;
                   if (cmyk_) {
                       for (JDIMENSION r = 0; r < got; ++r) cmykToRgb32(rows[r], width);
                   }
               }
           }) &&
           info_.output_scanline == info_.output_height;
}

// Source rows come a few at a time and are averaged down as they come, into
// each of `out` at its size.
bool Decoder::readAveraged(const std::vector<Size>& sizes, const std::vector<Rows*>& out) {
    const int sourceWidth = static_cast<int>(info_.output_width);
    AreaAveragers averager(Size{sourceWidth, static_cast<int>(info_.output_height)}, sizes, out);
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(sourceWidth);
    constexpr int Batch = 4;
    rows_.resize(Batch * rowBytes);
    return guarded([&] {
               JSAMPROW rows[Batch];
               for (int r = 0; r < Batch; ++r) rows[r] = rows_.data() + r * rowBytes;
               while (info_.output_scanline < info_.output_height) {
                   const JDIMENSION got = jpeg_read_scanlines(&info_, rows, Batch);
                   if (got == 0) return;
                   for (JDIMENSION r = 0; r < got; ++r) {
                       if (cmyk_) cmykToRgb32(rows[r], sourceWidth);
                       averager.add(rows[r]);
                   }
               }
           }) &&
           averager.done();
}

Image Decoder::decode(Sizing& sizing, Canvas* canvas) {
    if (!readHeader()) throw NotAPicture("not a JPEG libjpeg reads");
    const Orientation turn = orientation();
    const Size stored{static_cast<int>(info_.image_width), static_cast<int>(info_.image_height)};
    const Size size = turn.stored(sizing.decodeSize(turn.upright(stored)));
    if (!start(size)) throw NotAPicture("not a JPEG libjpeg decodes");
    const bool exact = static_cast<int>(info_.output_width) == size.width &&
                       static_cast<int>(info_.output_height) == size.height;
    // The images asked for, upright as stored, are drawn as the rows come,
    // each averaged from the rows at once.
    const std::vector<Rows*> drawn =
        turn.none() ? openEach(canvas, sizing.targets(), PixelFormat::Rgb32) : std::vector<Rows*>{};
    if (!drawn.empty()) {
        const bool read = drawn.size() == 1 && exact ? readStraight(*drawn.front())
                                                     : readAveraged(sizing.targets(), drawn);
        if (!read) throw NotAPicture("damaged JPEG");
        return {};
    }
    image_ = Image(size, PixelFormat::Rgb32);
    if (image_.null()) throw NotAPicture("out of memory");
    ImageRows rows(image_);
    if (!(exact ? readStraight(rows) : readAveraged({size}, {&rows}))) {
        throw NotAPicture("damaged JPEG");
    }
    Image upright = turn.apply(image_);
    if (upright.null()) throw NotAPicture("out of memory");
    return upright;
}

}  // namespace

Image decodeJpeg(Source& source, Sizing& sizing, Canvas* canvas) {
    return Decoder(source).decode(sizing, canvas);
}

}  // namespace decoder
