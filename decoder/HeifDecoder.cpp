/*
 * Decodes the primary image of a HEIF or AVIF file through libheif and averages it down to the
 * size Sizing asks for. libheif decodes the whole picture first, so the pixel limits are checked
 * on the header's sizes before that. The decoded rows then pass one at a time through toRgb32 into
 * an AreaAverager, which writes the result. libheif's failures leave as NotAPicture, and the
 * unique_ptrs release its objects on every path.
 */
#include "decoder/HeifDecoder.h"

#include <libheif/heif.h>

#include <QRgb>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/AreaAverager.h"
#include "decoder/Decoder.h"
#include "decoder/QtImages.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

// libheif's objects, released however the decode ends.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

void check(heif_error error) {
    if (error.code != heif_error_Ok) throw NotAPicture(error.message);
}

// One row of libheif's interleaved RGB or RGBA to Qt's 32-bit byte order,
// premultiplied.
void toRgb32(const std::uint8_t* from, int width, bool alpha, bool premultiplied,
             std::uint8_t* to) {
    auto* out = reinterpret_cast<QRgb*>(to);
    const int step = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, from += step) {
        const QRgb pixel = qRgba(from[0], from[1], from[2], alpha ? from[3] : 0xff);
        // The averager needs premultiplied pixels, or the colour of transparent ones would bleed
        // into their neighbours. Red 200 at alpha 128 becomes 100; pixels libheif already
        // premultiplied must not be multiplied again.
        out[x] = alpha && !premultiplied ? qPremultiply(pixel) : pixel;
    }
}

}  // namespace

void prepareHeif() {
    // Counted by libheif, never undone: the codecs stay registered for the
    // life of the process.
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    // The static keeps a failed start too, so each later call throws again without another try.
    if (!initialised) throw NotAPicture("libheif did not start");
}

bool isHeif(const Bytes& head) {
    // libheif may answer "maybe" when the start is too short to tell, which the comparison with
    // "no" would let through; hence the minimum length.
    return head.size() >= 12 &&
           heif_check_filetype(head.data(), static_cast<int>(head.size())) != heif_filetype_no;
}

Image decodeHeif(const QByteArray& file, Sizing& sizing) {
    prepareHeif();
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) throw NotAPicture("out of memory");
    // libheif goes on reading from the bytes of `file`, so they must stay alive and unchanged
    // until the context is freed on return.
    check(heif_context_read_from_memory_without_copy(
        context.get(), file.constData(), static_cast<std::size_t>(file.size()), nullptr));
    heif_image_handle* primary = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &primary));
    // Owned only after the check: a failed call throws before there is a handle to release.
    std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);

    // The size after the file's turn, mirror and crop; the coded size may be
    // larger, and is what the decoder holds.
    const QSize upright(heif_image_handle_get_width(primary),
                        heif_image_handle_get_height(primary));
    const QSize coded(heif_image_handle_get_ispe_width(primary),
                      heif_image_handle_get_ispe_height(primary));
    const QSize size = toQt(sizing.decodeSize(fromQt(upright)));
    checkPixels(fromQt(upright), MaxHeldPixels);
    // A small crop of a huge coded picture would pass the check on the upright size alone. An
    // empty coded size says nothing and is passed over.
    if (!coded.isEmpty()) checkPixels(fromQt(coded), MaxHeldPixels);

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) throw NotAPicture("out of memory");
    // Deeper pictures must come out at one byte per channel, since toRgb32 steps three or four
    // bytes a pixel and the depth check below refuses anything but 8 bits.
    options->convert_hdr_to_8bit = 1;
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    heif_image* decoded = nullptr;
    check(heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get()));
    std::unique_ptr<heif_image, ImageRelease> image(decoded);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QSize got(heif_image_get_width(decoded, heif_channel_interleaved),
                    heif_image_get_height(decoded, heif_channel_interleaved));
    if (plane == nullptr || got.isEmpty() ||
        heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8) {
        throw NotAPicture("libheif gave no 8-bit RGB");
    }
    const bool premultiplied = heif_image_is_premultiplied_alpha(decoded) != 0;

    // Decoded is upright already; only the size may differ from the header's
    // by a crop, and the averager takes any.
    Image out(fromQt(got == upright ? size : fitted(got, size)),
              alpha ? PixelFormat::Argb32Premultiplied : PixelFormat::Rgb32);
    if (out.null()) throw NotAPicture("out of memory");
    AreaAverager averager(fromQt(got), out);
    std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(got.width()));
    for (int y = 0; y < got.height(); ++y) {
        // Rows lie `stride` bytes apart, which may be more than their pixels take. The product is
        // formed in ptrdiff_t so that it cannot overflow an int in a large picture.
        toRgb32(plane + static_cast<std::ptrdiff_t>(y) * stride, got.width(), alpha, premultiplied,
                row.data());
        averager.add(row.data());
    }
    return out;
}

}  // namespace decoder
