/*
 * Makes picture files in memory for tests, in several formats and with chosen metadata, from
 * images whose colours are known. Some formats are encoded by their own libraries (libpng,
 * libwebp, libheif) or by Qt, while GIF, TGA and the EXIF blocks are put together byte by byte.
 * Metadata is either given to the encoder or spliced into a finished file, as for JPEG segments
 * and PNG chunks. A failure that is checked for ends in std::runtime_error after the library's
 * objects are released.
 */
#include "PictureFiles.h"

#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace fixtures {
namespace {

// Only the low 16 bits of `v` are written. A 32-bit number therefore takes two calls, the upper
// half first, as withPngChunk() does for its length and checksum.
void appendBig16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xff));
}
// The low byte goes first, as GIF and TGA store their sizes: 300 is written as 2c 01.
void appendLittle16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xff)).append(static_cast<char>(v >> 8));
}

// The bytes are copied, so the caller can and must still clear `data` itself.
QByteArray fromWebpData(const WebPData& data) {
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    return bytes;
}

// `webp` with an EXIF chunk of `tiff`.
QByteArray withWebpExif(const QByteArray& webp, const QByteArray& tiff) {
    const WebPData plain{reinterpret_cast<const std::uint8_t*>(webp.constData()),
                         static_cast<std::size_t>(webp.size())};
    // The 1 makes the mux keep its own copy of the file.
    WebPMux* mux = WebPMuxCreate(&plain, 1);
    const WebPData exif{reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                        static_cast<std::size_t>(tiff.size())};
    WebPData assembled{};
    // The tests run in order and stop at the first failure, so nothing is set or assembled on a
    // mux that could not be made.
    if (mux == nullptr || WebPMuxSetChunk(mux, "EXIF", &exif, 1) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
        WebPMuxDelete(mux);
        throw std::runtime_error("libwebpmux could not add EXIF");
    }
    WebPMuxDelete(mux);
    QByteArray out = fromWebpData(assembled);
    WebPDataClear(&assembled);
    return out;
}

// The palette of every colour in `images`, in order of first appearance.
std::vector<QRgb> paletteOf(const std::vector<QImage>& images) {
    std::vector<QRgb> palette;
    for (const QImage& image : images) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // The search is linear, which suits pictures of few colours. A colour's place here
                // is the index written to the file, so the order must stay as it is once indexes
                // have been taken.
                if (std::find(palette.begin(), palette.end(), c) == palette.end()) {
                    palette.push_back(c);
                }
            }
        }
    }
    return palette;
}

// A colour that is missing gives palette.size(), an index past the end. The palette must therefore
// come from the same converted pixels that are looked up, as it does in pngOf() and gifOf().
int indexIn(const std::vector<QRgb>& palette, QRgb c) {
    return static_cast<int>(std::find(palette.begin(), palette.end(), c) - palette.begin());
}

extern "C" {
// libpng hands back the pointer given to png_set_write_fn, here the QByteArray being filled. Both
// callbacks have C linkage because libpng calls them as C functions.
static void appendPng(png_structp png, png_bytep data, std::size_t n) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
}
// Memory needs no flushing, but a null callback would make libpng use its own, which takes the
// pointer for a FILE.
static void flushNothing(png_structp) {}
}

// One PNG sample of `v` (0 to 255) at `depth` bits.
unsigned sample(int v, int depth) { return depth == 16 ? v * 257u : unsigned(v) >> (8 - depth); }

// A 16-bit sample takes two bytes, high one first; any smaller depth takes a whole byte, even for
// 1, 2 or 4 bits. For 128, sample() gives 0x8080 at 16 bits, 8 at 4 bits and 1 at 1 bit.
void appendSample(std::vector<png_byte>& row, unsigned v, int depth) {
    if (depth == 16) row.push_back(static_cast<png_byte>(v >> 8));
    row.push_back(static_cast<png_byte>(v & 0xff));
}

}  // namespace

QImage quadrants(QSize size, const std::vector<QColor>& colours) {
    QImage image(size, QImage::Format_ARGB32);
    const int w = size.width(), h = size.height();
    // The right and lower parts take the odd pixel, so the four cover the image without a gap: at
    // 5 by 3 the left side is 2 wide and the right 3, the top 1 high and the bottom 2.
    const QRect parts[] = {QRect(0, 0, w / 2, h / 2), QRect(w / 2, 0, w - w / 2, h / 2),
                           QRect(0, h / 2, w / 2, h - h / 2),
                           QRect(w / 2, h / 2, w - w / 2, h - h / 2)};
    QPainter painter(&image);
    // The colours as they are, alpha included, not blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // `colours` must hold at least four, in the order top left, top right, bottom left, bottom
    // right.
    for (int q = 0; q < 4; ++q) painter.fillRect(parts[q], colours[q]);
    return image;
}

QImage quadrants(QSize size) { return quadrants(size, {Qt::red, Qt::green, Qt::blue, Qt::white}); }

QColor quadrantColour(const QImage& image, int q) {
    // The middle of quadrant `q`, counted 0 to 3 in the order quadrants() paints them. At a width
    // of 100 that is x 25 or 75, far from the edges where lossy formats mix neighbouring colours.
    const int x = q % 2 == 0 ? image.width() / 4 : 3 * image.width() / 4;
    const int y = q < 2 ? image.height() / 4 : 3 * image.height() / 4;
    return image.pixelColor(x, y);
}

// The tolerance is inclusive and holds for each channel apart, alpha included: with 10, a red of
// 245 is near 255 and 244 is not.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QByteArray exifOrientation(int value) {
    // Big-endian TIFF: header, then one directory of one SHORT entry.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    // One entry: the orientation tag 0x0112, type 3 for SHORT, and a count of one.
    appendBig16(tiff, 1);
    appendBig16(tiff, 0x0112);
    appendBig16(tiff, 3);
    tiff.append(QByteArray("\0\0\0\x01", 4));
    // A SHORT sits at the front of the entry's four-byte value field, so two zero bytes fill it
    // up. The next four zeros say that no directory follows, which makes 26 bytes in all.
    appendBig16(tiff, static_cast<unsigned>(value));
    tiff.append(QByteArray(2, '\0'));
    tiff.append(QByteArray(4, '\0'));
    return tiff;
}

// Both byte orders share one layout, and the offsets in it are fixed numbers: the header is 8
// bytes and a directory of one entry is 2 + 12 + 4 = 18, so the second directory starts at 26 and
// the text at 44. Another entry would move both.
QByteArray exifTaken(const std::string& date, bool littleEndian) {
    QByteArray tiff(littleEndian ? QByteArray("II\x2a\0", 4) : QByteArray("MM\0\x2a", 4));
    // These two write in the order the header announced. u32() has to swap the halves as well as
    // the bytes, so 26 becomes 1a 00 00 00 or 00 00 00 1a.
    const auto u16 = [&](unsigned v) {
        const char high = static_cast<char>(v >> 8), low = static_cast<char>(v & 0xff);
        tiff.append(littleEndian ? low : high).append(littleEndian ? high : low);
    };
    const auto u32 = [&](std::uint32_t v) {
        if (littleEndian) {
            u16(v & 0xffff);
            u16(v >> 16);
        } else {
            u16(v >> 16);
            u16(v & 0xffff);
        }
    };
    // The first directory at 8: one entry, the EXIF directory's offset, 26.
    u32(8);
    u16(1);
    u16(0x8769);
    u16(4);
    u32(1);
    u32(26);
    u32(0);
    // The EXIF directory: DateTimeOriginal, its text at 44.
    u16(1);
    u16(0x9003);
    u16(2);
    // The count includes the closing NUL: a date of 19 characters gives 20. The text must be
    // longer than four bytes in all, since TIFF keeps a shorter one in the entry itself and not at
    // an offset.
    u32(static_cast<std::uint32_t>(date.size() + 1));
    u32(44);
    u32(0);
    tiff.append(date.data(), static_cast<qsizetype>(date.size()));
    tiff.append('\0');
    return tiff;
}

// The new segments go straight after the JPEG's first two bytes, its start marker, and ahead of
// everything else. With `padding`, an APP0 segment of filler comes first and pushes the EXIF
// further into the file.
QByteArray withExifBlock(const QByteArray& jpeg, const QByteArray& tiff, int padding) {
    QByteArray segments;
    if (padding > 0) {
        segments.append("\xff\xe0", 2);
        // A segment's length counts its own two bytes but not the marker: 10 bytes of padding are
        // announced as 12 and take 14 in the file. The field has 16 bits, so the content can be
        // 65533 bytes at most.
        appendBig16(segments, static_cast<unsigned>(padding + 2));
        segments.append(QByteArray(padding, 'p'));
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    segments.append("\xff\xe1", 2);
    appendBig16(segments, static_cast<unsigned>(payload.size() + 2));
    return jpeg.left(2) + segments + payload + jpeg.mid(2);
}

QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data) {
    QByteArray chunk;
    // The length counts the data alone, while the checksum further down covers the type and the
    // data together. A reader that checks the sum would refuse the chunk if the type were left
    // out.
    appendBig16(chunk, static_cast<unsigned>(data.size()) >> 16);
    appendBig16(chunk, static_cast<unsigned>(data.size()) & 0xffff);
    const QByteArray body = QByteArray(type, 4) + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    chunk.append(body);
    appendBig16(chunk, crc >> 16);
    appendBig16(chunk, crc & 0xffff);
    // The chunk goes in before the first IDAT. Its name follows a four-byte length, so stepping
    // back 4 lands on the start of that chunk and not inside it.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunk + png.mid(idat);
}

QByteArray jpegOf(const QImage& image, int quality, bool progressive) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    // JPEG has no alpha, so the image is brought to a format without it first.
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return jpeg;
}

QByteArray withExif(const QByteArray& jpeg, int value) {
    // Six bytes of signature and 26 of TIFF make 32, announced as 34 with the length field itself.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exifOrientation(value);
    QByteArray segment("\xff\xe1", 2);
    appendBig16(segment, static_cast<unsigned>(payload.size() + 2));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// Writes the picture as the kind of PNG asked for: the header and the optional chunks are set up
// first, then rows of samples are built by hand so that the depth and colour type are exactly
// those of `kind`.
QByteArray pngOf(const QImage& source, const PngKind& kind) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height(), d = kind.depth;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray out;
    // libpng reports an error by jumping back here, where its structures are freed before the
    // exception is thrown.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, appendPng, flushNothing);
    int type = PNG_COLOR_TYPE_RGB;
    switch (kind.colour) {
        case PngColour::Gray:
            type = PNG_COLOR_TYPE_GRAY;
            break;
        case PngColour::GrayAlpha:
            type = PNG_COLOR_TYPE_GRAY_ALPHA;
            break;
        case PngColour::Rgb:
            type = PNG_COLOR_TYPE_RGB;
            break;
        case PngColour::Rgba:
            type = PNG_COLOR_TYPE_RGB_ALPHA;
            break;
        case PngColour::Palette:
            type = PNG_COLOR_TYPE_PALETTE;
            break;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), d, type,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Built from the converted image, whose pixels are looked up again below. For a palette PNG
    // the number of colours must fit the depth: 2 bits can index four.
    const std::vector<QRgb> palette = paletteOf({image});
    if (kind.colour == PngColour::Palette) {
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (const QRgb c : palette) {
            colours.push_back({static_cast<png_byte>(qRed(c)), static_cast<png_byte>(qGreen(c)),
                               static_cast<png_byte>(qBlue(c))});
            alphas.push_back(static_cast<png_byte>(qAlpha(c)));
        }
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        // In a palette PNG transparency is an alpha for each entry, so colours can be partly
        // transparent. The other types get a single colour that counts as fully transparent.
        if (kind.transparentKey) {
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    } else if (kind.transparentKey) {
        // The top left pixel's colour is the key, so the pixels that share it turn transparent
        // too. It is scaled with sample() to the file's depth like the pixels themselves, or it
        // would match none of them: a red of 255 is 65535 at 16 bits and 15 at 4.
        const QRgb c = image.pixel(0, 0);
        png_color_16 key{};
        key.gray = static_cast<png_uint_16>(sample(qGray(c), d));
        key.red = static_cast<png_uint_16>(sample(qRed(c), d));
        key.green = static_cast<png_uint_16>(sample(qGreen(c), d));
        key.blue = static_cast<png_uint_16>(sample(qBlue(c), d));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    QByteArray exif;
    if (kind.exifOrientation != 0) {
        exif = exifOrientation(kind.exifOrientation);
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()),
                       reinterpret_cast<png_bytep>(exif.data()));
    }
    // Writes the chunks that come before the pixels, so what is set on `info` for them must be set
    // by now.
    png_write_info(png, info);
    // The rows below hold one sample to a byte; this has libpng pack them to the file's 1, 2 or 4
    // bits.
    if (d < 8) png_set_packing(png);

    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::vector<png_byte>& row = rows[y];
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            switch (kind.colour) {
                case PngColour::Gray:
                    appendSample(row, sample(qGray(c), d), d);
                    break;
                case PngColour::GrayAlpha:
                    appendSample(row, sample(qGray(c), d), d);
                    appendSample(row, sample(qAlpha(c), d), d);
                    break;
                case PngColour::Rgb:
                case PngColour::Rgba:
                    appendSample(row, sample(qRed(c), d), d);
                    appendSample(row, sample(qGreen(c), d), d);
                    appendSample(row, sample(qBlue(c), d), d);
                    if (kind.colour == PngColour::Rgba) appendSample(row, sample(qAlpha(c), d), d);
                    break;
                case PngColour::Palette:
                    row.push_back(static_cast<png_byte>(indexIn(palette, c)));
                    break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    // The pointers lead into `rows`, which must stay unchanged until the image is written.
    // png_write_image goes through the passes of an interlaced file by itself.
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Writes a black picture of one bit a pixel without holding it in memory, so that a very large
// size costs one row and a small file.
QByteArray blackPngOf(QSize size, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    QByteArray out;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.width()),
                 static_cast<png_uint_32>(size.height()), 1, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Rounded up to whole bytes: a width of 10 takes 2. A zero bit is black in a gray PNG, and the
    // one row serves for the whole picture.
    const std::vector<png_byte> row((static_cast<std::size_t>(size.width()) + 7) / 8, 0);
    // Seven passes when interlaced, otherwise one. Each pass is given the full rows, and libpng
    // takes from them the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < size.height(); ++y) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

QByteArray webpOf(const QImage& source, bool lossless, int exifOrientation) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    std::uint8_t* encoded = nullptr;
    // Format_ARGB32 is B, G, R, A in memory on the machines the tests run on.
    const std::size_t size =
        lossless ? WebPEncodeLosslessBGRA(image.constBits(), image.width(), image.height(),
                                          static_cast<int>(image.bytesPerLine()), &encoded)
                 : WebPEncodeBGRA(image.constBits(), image.width(), image.height(),
                                  static_cast<int>(image.bytesPerLine()), 90, &encoded);
    // The encoders return the size of what they wrote, and 0 for a failure.
    if (size == 0) throw std::runtime_error("libwebp could not write the fixture");
    // The buffer belongs to libwebp, so it is copied and then released with WebPFree.
    QByteArray webp(reinterpret_cast<const char*>(encoded), static_cast<qsizetype>(size));
    WebPFree(encoded);
    if (exifOrientation == 0) return webp;
    // The namespace is spelled out because the parameter of the same name hides the function.
    return withWebpExif(webp, fixtures::exifOrientation(exifOrientation));
}

QByteArray webpWithExif(const QImage& image, const QByteArray& tiff) {
    return withWebpExif(webpOf(image, false), tiff);
}

QByteArray animatedWebpOf(const std::vector<QImage>& frames) {
    // The first frame sets the size for the whole animation. There must be at least one, and the
    // others must match it, since their pixels are read with these dimensions.
    const QSize size = frames.front().size();
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    int timestamp = 0;
    for (const QImage& frame : frames) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = size.width();
        picture.height = size.height();
        // The encoder is to work on the RGB pixels themselves; together with the lossless setting
        // below this keeps the colours exact.
        picture.use_argb = 1;
        WebPPictureImportBGRA(&picture, argb.constBits(), static_cast<int>(argb.bytesPerLine()));
        WebPConfig config;
        WebPConfigInit(&config);
        config.lossless = 1;
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame marks the end and so gives the last picture its length: three frames start at
    // 0, 100 and 200 ms and the end is at 300.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data{};
    const bool done = WebPAnimEncoderAssemble(encoder, &data) != 0;
    WebPAnimEncoderDelete(encoder);
    if (!done) throw std::runtime_error("libwebpmux could not write the animation");
    QByteArray webp = fromWebpData(data);
    WebPDataClear(&data);
    return webp;
}

QByteArray heifOf(const QImage& source, bool avif, int orientation) {
    // Asked of the source, because the converted image has an alpha channel whatever came in.
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    QByteArray out;
    // The one way out on failure: it frees what has been made so far, for which the pointers start
    // as null, and throws. The code after a call to it can thus count on the step having worked.
    const auto fail = [&](const char* what) {
        heif_encoding_options_free(options);
        if (picture != nullptr) heif_image_release(picture);
        if (encoder != nullptr) heif_encoder_release(encoder);
        heif_context_free(context);
        throw std::runtime_error(what);
    };
    if (heif_context_get_encoder_for_format(
            context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
            .code != heif_error_Ok) {
        fail("no HEIF encoder");
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    if (heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &picture)
                .code != heif_error_Ok ||
        heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8)
                .code != heif_error_Ok) {
        fail("no HEIF image");
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y) {
        // Rows are found by libheif's stride, which may be wider than the pixels need; running on
        // from the last row would then slant the picture.
        std::uint8_t* p = plane + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            *p++ = static_cast<std::uint8_t>(qRed(c));
            *p++ = static_cast<std::uint8_t>(qGreen(c));
            *p++ = static_cast<std::uint8_t>(qBlue(c));
            if (alpha) *p++ = static_cast<std::uint8_t>(qAlpha(c));
        }
    }
    // The number is handed on as libheif's own orientation value; the pixels themselves are not
    // turned here.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    if (heif_context_encode_image(context, picture, encoder, options, nullptr).code !=
        heif_error_Ok) {
        fail("HEIF encoding failed");
    }
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda captures nothing and gets `out`
    // through the last argument.
    writer.write = [](heif_context*, const void* data, std::size_t size, void* to) {
        static_cast<QByteArray*>(to)->append(static_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(context, &writer, &out).code != heif_error_Ok) fail("HEIF write failed");
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

QByteArray gifOf(const std::vector<QImage>& frames) {
    std::vector<QImage> opaque;
    // Alpha is dropped before the colours are counted, so pixels that differ only in alpha share
    // one palette entry.
    for (const QImage& f : frames) opaque.push_back(f.convertToFormat(QImage::Format_RGB32));
    std::vector<QRgb> palette = paletteOf(opaque);
    if (palette.size() > 256) throw std::runtime_error("too many colours for a GIF");
    const QSize size = opaque.front().size();
    QByteArray gif("GIF89a");
    appendLittle16(gif, static_cast<unsigned>(size.width()));
    appendLittle16(gif, static_cast<unsigned>(size.height()));
    // A global table of 256 colours.
    gif.append('\xf7').append('\0').append('\0');
    // The file's table has a fixed 256 entries, so unused ones are filled with black. They come
    // last and indexIn() finds the first match, so no index changes.
    palette.resize(256, 0);
    for (const QRgb c : palette) {
        gif.append(static_cast<char>(qRed(c))).append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    for (const QImage& frame : opaque) {
        // Graphic control: a tenth of a second, no transparency.
        gif.append(QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8));
        // An image descriptor: placed at 0, 0 with the first frame's size. Frames are read with
        // that size as well, so they must be at least as large.
        gif.append('\x2c');
        appendLittle16(gif, 0);
        appendLittle16(gif, 0);
        appendLittle16(gif, static_cast<unsigned>(size.width()));
        appendLittle16(gif, static_cast<unsigned>(size.height()));
        gif.append('\0');
        // LZW with 8-bit codes: every pixel a literal 9-bit code, and a clear
        // code often enough that the code width never grows.
        gif.append('\x08');
        QByteArray data;
        std::uint32_t bits = 0;
        int count = 0;
        // Packs codes lowest bit first. From empty, 256 and then 0 give the bytes 00 and 01, with
        // two bits left over. Fewer than 8 bits stay behind between calls, so `bits` cannot
        // overflow.
        const auto put = [&](unsigned code) {
            bits |= code << count;
            count += 9;
            while (count >= 8) {
                data.append(static_cast<char>(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        int sinceClear = 0;
        // With 8-bit pixels 256 is the clear code and 257 the end code, and a stream starts with a
        // clear.
        put(256);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // At most 199 pixels go between two clears. A decoder adds one table entry for
                // each code after the first, from 258 on, so it reaches 455 and stays under the
                // 512 at which codes would grow to 10 bits.
                if (++sinceClear == 200) {
                    put(256);
                    sinceClear = 1;
                }
                put(static_cast<unsigned>(indexIn(palette, frame.pixel(x, y))));
            }
        }
        put(257);
        // The last bits go out in a byte of their own, filled up with zeros.
        if (count > 0) data.append(static_cast<char>(bits & 0xff));
        // GIF data comes in blocks with a one-byte length, so 255 is the most: 600 bytes become
        // 255, 255 and 90. The zero byte after the loop ends the frame's data.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(static_cast<char>(block.size())).append(block);
        }
        gif.append('\0');
    }
    gif.append('\x3b');
    return gif;
}

QByteArray tgaOf(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    // The first 12 bytes of an 18-byte header, zero but for the type; the size, the depth and the
    // row order make up the other six.
    QByteArray tga(12, '\0');
    tga[2] = 2;  // uncompressed true colour
    appendLittle16(tga, static_cast<unsigned>(image.width()));
    appendLittle16(tga, static_cast<unsigned>(image.height()));
    tga.append('\x18').append('\x20');  // 24 bits, top row first
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // TGA stores a pixel as blue, green, red.
            tga.append(static_cast<char>(qBlue(c))).append(static_cast<char>(qGreen(c)));
            tga.append(static_cast<char>(qRed(c)));
        }
    }
    // The TGA 2.0 footer, without which Qt's reader takes no file.
    tga.append(QByteArray(8, '\0')).append("TRUEVISION-XFILE.").append('\0');
    return tga;
}

QByteArray qtWrites(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Qt reports an unknown format or a failed write here, and its own explanation goes into the
    // exception.
    if (!writer.write(image)) {
        throw std::runtime_error("Qt could not write " + std::string(format) + ": " +
                                 writer.errorString().toStdString());
    }
    return bytes;
}

QByteArray gzipOf(const QByteArray& bytes) {
    z_stream stream{};
    // The 16 added to the window bits asks zlib for a gzip header and trailer in place of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most the result can take, so a single call with Z_FINISH completes it
    // and no loop is needed; the unused rest is cut off afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

void writePicture(const std::string& path, QSize size, QColor colour) {
    // The format has no alpha and PNG loses nothing, so each pixel reads back as the opaque
    // colour.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    writeFile(path, qtWrites(image, "png"));
}

}  // namespace fixtures
