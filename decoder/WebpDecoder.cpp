#include "decoder/WebpDecoder.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "decoder/Canvas.h"
#include "decoder/Light.h"
#include "decoder/Orientation.h"
#include "decoder/Sizing.h"

namespace decoder {
namespace {

// How much more of the file libwebp is handed at a time when it draws on a
// canvas.
constexpr std::size_t Piece = std::size_t{1} << 16;

std::uint32_t le32(const std::uint8_t* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// The EXIF chunk of an extended file, where the orientation is; extended
// files keep it after the image data, so the chunks are walked to the end.
// `read(from, n)` gives at most `n` of the file's bytes from `from` on.
template <class Read>
Orientation orientationOf(const Read& read) {
    for (std::size_t at = 12;;) {
        const Bytes header = read(at, 8);
        if (header.size() < 8) break;
        const std::uint32_t length = le32(header.data() + 4);
        if (std::memcmp(header.data(), "EXIF", 4) == 0) {
            const Bytes block = read(at + 8, length);
            if (block.size() < length) break;
            return Orientation::fromExifBlock(block.data(), block.size());
        }
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
    }
    return {};
}

// What the file's headers decide: its size, whether it has transparency,
// and the size to decode it at.
struct Plan {
    Size stored;
    Orientation turn;
    Size want;
    bool alpha = false;
    PixelFormat format() const {
        return alpha ? PixelFormat::Argb32Premultiplied : PixelFormat::Rgb32;
    }
};

Plan planOf(const WebPBitstreamFeatures& features, Orientation turn, Sizing& sizing) {
    if (features.has_animation) throw OtherFormat("an animated WebP");
    Plan plan;
    plan.stored = {features.width, features.height};
    // Lossless files are decoded whole, whatever the scale.
    if (features.format == 2) checkPixels(plan.stored, MaxHeldPixels);
    plan.turn = turn;
    plan.want = turn.stored(sizing.decodeSize(turn.upright(plan.stored)));
    plan.alpha = features.has_alpha != 0;
    return plan;
}

// libwebp scales the rows down as they come and writes them straight to
// `bits`, in the byte order of Qt's 32-bit formats; an opaque picture's
// alpha byte reads 0xff, as RGB32 wants.
void aimOutput(WebPDecoderConfig& config, const Plan& plan, std::uint8_t* bits) {
    if (plan.want != plan.stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = plan.want.width;
        config.options.scaled_height = plan.want.height;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    config.output.colorspace = plan.alpha ? MODE_bgrA : MODE_BGRA;
#else
    config.output.colorspace = plan.alpha ? MODE_Argb : MODE_ARGB;
#endif
    const std::size_t stride = 4 * static_cast<std::size_t>(plan.want.width);
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bits;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<std::size_t>(plan.want.height);
}

// The whole file at once, into an image of its own, turned upright.
Image decodeWhole(const Bytes& file, WebPDecoderConfig& config, const Plan& plan) {
    Image image(plan.want, plan.format());
    if (image.null()) throw NotAPicture("out of memory");
    aimOutput(config, plan, image.row(0));
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) throw NotAPicture("damaged WebP");
    Image upright = plan.turn.apply(image);
    if (upright.null()) throw NotAPicture("out of memory");
    return upright;
}

// The file a piece at a time, onto `out`, which is told of the rows done
// as they come. A lossy file without transparency lets go of the bytes it
// has consumed as more are appended (with one token partition, as encoders
// write by default), so only a piece of it is held at once. The others keep
// every byte until the end, and each append would copy them all again:
// those are read whole, and shown to libwebp a piece more at a time.
void draw(Source& source, WebPDecoderConfig& config, const Plan& plan, Rows& out) {
    std::uint8_t* bits = out.rows(0, plan.want.height);
    if (bits == nullptr) throw NotAPicture("no room for the picture");
    aimOutput(config, plan, bits);
    const std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(
        WebPIDecode(nullptr, 0, &config), WebPIDelete);
    if (decoder == nullptr) throw NotAPicture("out of memory");
    int done = 0;
    const auto tell = [&] {
        int rows = 0;
        if (WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) != nullptr &&
            rows > done) {
            done = rows;
            out.drawnAbove(done);
        }
    };
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    if (config.input.format == 1 && !config.input.has_alpha) {
        std::vector<std::uint8_t> piece(Piece);
        while (status == VP8_STATUS_SUSPENDED) {
            const std::size_t got = source.read(piece.data(), piece.size());
            if (got == 0) break;
            status = WebPIAppend(decoder.get(), piece.data(), got);
            tell();
        }
    } else {
        const Bytes file = source.all();
        for (std::size_t shown = 0; status == VP8_STATUS_SUSPENDED && shown < file.size();) {
            shown = std::min(file.size(), shown + Piece);
            status = WebPIUpdate(decoder.get(), file.data(), shown);
            tell();
        }
    }
    if (status != VP8_STATUS_OK) throw NotAPicture("damaged WebP");
}

// The file's features as libwebp tells them from the whole file, from as
// little of its start as tells them: an extended file's first chunk gives
// its size, but whether it is lossless only its image chunk's header does,
// which may come after a colour profile.
VP8StatusCode featuresOf(const Source& source, WebPBitstreamFeatures& features) {
    for (std::size_t n = std::size_t{1} << 16;; n *= 4) {
        const Bytes head = source.head(n);
        const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
        const bool told =
            status == VP8_STATUS_OK && (features.has_animation || features.format != 0);
        const bool more = status == VP8_STATUS_OK || status == VP8_STATUS_NOT_ENOUGH_DATA;
        if (told || !more || head.size() < n || n >= static_cast<std::size_t>(MaxFileBytes)) {
            return status;
        }
    }
}

}  // namespace

bool isWebp(const Bytes& head) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

Image decodeWebp(const Bytes& file, Sizing& sizing) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK) {
        throw NotAPicture("not a WebP libwebp reads");
    }
    const Orientation turn = orientationOf([&](std::size_t from, std::size_t n) {
        from = std::min(from, file.size());
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(from);
        return Bytes(begin, begin + static_cast<std::ptrdiff_t>(std::min(n, file.size() - from)));
    });
    const Plan plan = planOf(config.input, turn, sizing);
    return decodeWhole(file, config, plan);
}

Image decodeWebp(Source& source, Sizing& sizing, Canvas* canvas) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || featuresOf(source, config.input) != VP8_STATUS_OK) {
        throw NotAPicture("not a WebP libwebp reads");
    }
    const Orientation turn = orientationOf([&](std::size_t from, std::size_t n) {
        return source.at(static_cast<long long>(from), n);
    });
    const Plan plan = planOf(config.input, turn, sizing);
    // The one image asked for, upright as stored, is drawn as it comes.
    Rows* drawn = nullptr;
    if (canvas != nullptr && canvas->images() == 1 && sizing.targets().size() == 1 && turn.none()) {
        drawn = canvas->open(plan.want, plan.format());
    }
    if (drawn == nullptr) return decodeWhole(source.all(), config, plan);
    draw(source, config, plan, *drawn);
    return {};
}

}  // namespace decoder
