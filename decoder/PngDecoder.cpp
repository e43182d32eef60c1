#include "decoder/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <utility>
#include <vector>

#include "decoder/AreaAverager.h"
#include "decoder/Canvas.h"
#include "decoder/Light.h"
#include "decoder/Orientation.h"
#include "decoder/Sizing.h"
#include "decoder/Source.h"

namespace decoder {
namespace {

// C linkage for the library's callbacks; static, as every decoder has its
// own. libpng leaves through longjmp; it says nothing on the way.
extern "C" {
[[noreturn]] static void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
static void stayQuiet(png_structp, png_const_charp) {}

static void readSource(png_structp png, png_bytep to, std::size_t n) {
    if (static_cast<Source*>(png_get_io_ptr(png))->read(to, n) != n) png_error(png, "cut short");
}
}

// Straight alpha, as libpng gives it, to the premultiplied alpha the
// averaging and the painting want.
void premultiply(std::uint8_t* row, int width) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    for (int x = 0; x < width; ++x) pixels[x] = premultiplied(pixels[x]);
}

class Decoder {
  public:
    explicit Decoder(Source& source) : source_(source) {}
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() { png_destroy_read_struct(&png_, &info_, nullptr); }

    Image decode(Sizing& sizing, Canvas* canvas);

  private:
    // Runs libpng calls with a way back from its errors; as with libjpeg,
    // `steps` holds nothing that needs destroying.
    template <class Steps>
    bool guarded(const Steps& steps) {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        steps();
        return true;
    }
    bool readHeader();
    Orientation orientation();
    bool setUpRows();
    PixelFormat format() const {
        return alpha_ ? PixelFormat::Argb32Premultiplied : PixelFormat::Rgb32;
    }
    bool readRows(const std::vector<Size>& sizes, const std::vector<Rows*>& out);
    Image readInterlaced(Size size);

    Source& source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Size stored_;
    bool alpha_ = false;
};

bool Decoder::readHeader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, stayQuiet);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return false;
    return guarded([&] {
        png_set_read_fn(png_, &source_, readSource);
        png_read_info(png_, info_);
        stored_ = {static_cast<int>(png_get_image_width(png_, info_)),
                   static_cast<int>(png_get_image_height(png_, info_))};
    });
}

Orientation Decoder::orientation() {
    png_uint_32 size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, info_, &size, &exif) == 0 || exif == nullptr) return {};
    return Orientation::fromExifBlock(exif, size);
}

// Every kind of PNG to four bytes a pixel in the byte order of Qt's 32-bit
// formats, alpha straight.
bool Decoder::setUpRows() {
    return guarded([&] {
               const int type = png_get_color_type(png_, info_);
               const int depth = png_get_bit_depth(png_, info_);
               if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
               if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
               const bool transparent = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
               if (transparent) png_set_tRNS_to_alpha(png_);
               alpha_ = transparent || (type & PNG_COLOR_MASK_ALPHA) != 0;
               if (depth == 16) png_set_scale_16(png_);
               if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png_);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
               png_set_bgr(png_);
               if (!alpha_) png_set_filler(png_, 0xff, PNG_FILLER_AFTER);
#else
               if (alpha_)
                   png_set_swap_alpha(png_);
               else
                   png_set_filler(png_, 0xff, PNG_FILLER_BEFORE);
#endif
               png_set_interlace_handling(png_);
               png_read_update_info(png_, info_);
           }) &&
           png_get_rowbytes(png_, info_) == 4 * static_cast<std::size_t>(stored_.width);
}

// Row by row, each averaged into each of `out`, rows of its size, as it
// comes.
bool Decoder::readRows(const std::vector<Size>& sizes, const std::vector<Rows*>& out) {
    std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(stored_.width));
    AreaAveragers averager(stored_, sizes, out);
    return guarded([&] {
               for (int y = 0; y < stored_.height; ++y) {
                   png_read_row(png_, row.data(), nullptr);
                   if (alpha_) premultiply(row.data(), stored_.width);
                   averager.add(row.data());
               }
           }) &&
           averager.done();
}

// The passes of an interlaced file each fill the whole picture: it is read
// whole, then reduced.
Image Decoder::readInterlaced(Size size) {
    checkPixels(stored_, MaxHeldPixels);
    Image whole(stored_, format());
    if (whole.null()) return whole;
    std::vector<png_bytep> rows(static_cast<std::size_t>(stored_.height));
    for (int y = 0; y < stored_.height; ++y) rows[y] = whole.row(y);
    if (!guarded([&] { png_read_image(png_, rows.data()); })) return {};
    if (alpha_) {
        for (int y = 0; y < stored_.height; ++y) premultiply(rows[y], stored_.width);
    }
    return areaAveraged(whole, size);
}

Image Decoder::decode(Sizing& sizing, Canvas* canvas) {
    if (!readHeader()) throw NotAPicture("not a PNG libpng reads");
    const Orientation turn = orientation();
    const Size size = turn.stored(sizing.decodeSize(turn.upright(stored_)));
    if (!setUpRows()) throw NotAPicture("not a PNG libpng decodes");
    const bool interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    // The images asked for, upright as stored, are drawn as the rows come,
    // each averaged from the rows at once.
    const std::vector<Rows*> drawn = !interlaced && turn.none()
                                         ? openEach(canvas, sizing.targets(), format())
                                         : std::vector<Rows*>{};
    if (!drawn.empty()) {
        if (!readRows(sizing.targets(), drawn)) throw NotAPicture("damaged PNG");
        return {};
    }
    Image image;
    if (interlaced) {
        image = readInterlaced(size);
    } else {
        image = Image(size, format());
        if (image.null()) throw NotAPicture("out of memory");
        ImageRows rows(image);
        if (!readRows({size}, {&rows})) image = {};
    }
    if (image.null()) throw NotAPicture("damaged PNG");
    Image upright = turn.apply(image);
    if (upright.null()) throw NotAPicture("out of memory");
    return upright;
}

}  // namespace

Image decodePng(Source& source, Sizing& sizing, Canvas* canvas) {
    return Decoder(source).decode(sizing, canvas);
}

}  // namespace decoder
