// What every format decodes to, what no decoder reads, and how the file is
// read: from its descriptor, by content, within limits.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "PictureFiles.h"

namespace {

using decoder::NotAPicture;

// Writes small pictures of known colours to files, decodes them through descriptors and compares
// the sizes and quadrant colours that come back. A table pairs each format with a function that
// makes its bytes, and three of the tests walk it: one with plain boxes, one with screens of scale
// 1 and 2, one with the light decoders. The rest check the fitting and premultiplying arithmetic
// by itself, then what must be refused: damaged files, descriptors that are no regular file, and
// pictures beyond the limits. The pictures in the table are all 96 x 64, so the sizes expected of
// them follow from this constant.
const QSize Stored{96, 64};

// The quadrants as an SVG of their own size.
QByteArray quadrantsSvg() {
    // The numbers are Stored and its half, 48 x 32, written out, so they must change along with
    // it. The edges between the rectangles fall on whole pixels at that size.
    return QByteArray(
        "<?xml version=\"1.0\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"64\">"
        "<rect x=\"0\" y=\"0\" width=\"48\" height=\"32\" fill=\"#ff0000\"/>"
        "<rect x=\"48\" y=\"0\" width=\"48\" height=\"32\" fill=\"#00ff00\"/>"
        "<rect x=\"0\" y=\"32\" width=\"48\" height=\"32\" fill=\"#0000ff\"/>"
        "<rect x=\"48\" y=\"32\" width=\"48\" height=\"32\" fill=\"#ffffff\"/></svg>\n");
}

// `make` is a plain function pointer, so the lambdas in the table cannot capture anything; the
// bytes are made anew at each call.
struct Format {
    const char* name;
    QByteArray (*make)();
    int tolerance;  // lossy formats shift colours a little
};

// The names are more than labels: they become file names, and the light decoders' test tells by
// "jpeg", "png" and the prefix "webp" which entries those decoders must take. Renaming an entry
// can change what is expected of it.
const Format formats[] = {
    {"jpeg", [] { return fixtures::jpegOf(fixtures::quadrants(Stored)); }, 12},
    {"png", [] { return fixtures::pngOf(fixtures::quadrants(Stored), {}); }, 0},
    {"webp lossy", [] { return fixtures::webpOf(fixtures::quadrants(Stored), false); }, 16},
    {"webp lossless", [] { return fixtures::webpOf(fixtures::quadrants(Stored), true); }, 0},
    {"heic", [] { return fixtures::heifOf(fixtures::quadrants(Stored), false); }, 24},
    {"avif", [] { return fixtures::heifOf(fixtures::quadrants(Stored), true); }, 24},
    {"svg", [] { return quadrantsSvg(); }, 0},
    {"svgz", [] { return fixtures::gzipOf(quadrantsSvg()); }, 0},
    {"gif", [] { return fixtures::gifOf({fixtures::quadrants(Stored)}); }, 0},
    {"bmp", [] { return fixtures::qtWrites(fixtures::quadrants(Stored), "bmp"); }, 0},
    {"tiff", [] { return fixtures::qtWrites(fixtures::quadrants(Stored), "tiff"); }, 0},
    {"ico", [] { return fixtures::qtWrites(fixtures::quadrants(Stored), "ico"); }, 0},
    {"tga", [] { return fixtures::tgaOf(fixtures::quadrants(Stored)); }, 0},
};

class Decode : public DecoderFixture {};

// One call decodes all three boxes, and the images must come back in the order of the boxes. An
// invalid QSize() asks for the picture's own size.
TEST_F(Decode, EveryFormatDecodesStraightToEachBoxUpright) {
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::white};
    // The picture's own size, a box it fits by its width, and one by its
    // height.
    const std::vector<QSize> boxes = {QSize(), QSize(48, 48), QSize(100, 20)};
    // 96 x 64 in 48 x 48 is bound by its width: the scale is min(0.5, 0.75), giving 48 x 32. In
    // 100 x 20 it is bound by its height: 20 / 64 = 0.3125, giving 30 x 20.
    const std::vector<QSize> fitted = {Stored, QSize(48, 32), QSize(30, 20)};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        decoder::Decoded decoded;
        try {
            decoded = decodeBytes(format.make(), boxes);
        } catch (const std::exception& e) {
            // Noted and passed over, so that one format that fails does not hide the results of
            // those after it.
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(decoded.fullSize, Stored);
        // An ASSERT, since the loop below indexes the images by box; it ends the whole test, not
        // just this format.
        ASSERT_EQ(decoded.images.size(), boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(decoded.images[i].size(), fitted[i]);
            EXPECT_TRUE(hasQuadrants(decoded.images[i], colours, format.tolerance));
        }
    }
}

// A picture smaller than a screen of scale 2 covers its own size in the
// screen's logical pixels, as the show lays it out: twice its pixels each
// way in the screen's, each of them the picture's colour there. Read back
// row by row: none is left black, in any format, light or not, for one
// screen or with a screen of scale 1 beside it.
TEST_F(Decode, APictureSmallerThanAScreenOfScaleTwoFillsItsLogicalSizeWithEveryRowPainted) {
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::white};
    const decoder::Box scaled(platform::FitScreen{640, 360, 15, 2});
    const decoder::Box plain(platform::FitScreen{640, 360, 15, 1});
    for (const Format& format : formats) {
        // The scaled screen is last in both lists, so `images.back()` below is its image in either
        // case.
        for (const auto& boxes : {std::vector<decoder::Box>{scaled},
                                  std::vector<decoder::Box>{plain, scaled}}) {
            SCOPED_TRACE(std::string(format.name) + (boxes.size() > 1 ? ", two screens" : ""));
            const std::string path = save(format.name, format.make());
            // Opened here because the fixture's helpers take QSize boxes and not the screens this
            // test needs.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            decoder::Decoded decoded;
            try {
                decoded = decoder::decode(fd, boxes);
            } catch (const std::exception& e) {
                // No `continue` here: the descriptor must still be closed. `decoded` stays empty,
                // and the size check below then moves on to the next turn.
                ADD_FAILURE() << e.what();
            }
            close(fd);
            // Twice 96 x 64 is 192 x 128. The count is compared first, so `back()` is not reached
            // on an empty list.
            if (decoded.images.size() != boxes.size() || decoded.images.back().size() != Stored * 2) {
                ADD_FAILURE() << "not decoded at twice its size";
                continue;
            }
            const QImage& image = decoded.images.back();
            EXPECT_TRUE(hasQuadrants(image, colours, format.tolerance));
            int blackRows = 0;
            for (int y = 0; y < image.height(); ++y) {
                int black = 0;
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Each quadrant colour has a channel at 255, which stays far above 40 even
                    // when shifted by the largest tolerance, 24. A pixel dark in all three
                    // channels was therefore not painted from the picture.
                    if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++black;
                }
                // In a row 192 wide, more than 24 dark pixels make it a black row; a row missing
                // in just one half, 96 pixels, is still caught.
                if (black > image.width() / 8) ++blackRows;
            }
            EXPECT_EQ(blackRows, 0) << "rows left black";
            if (boxes.size() > 1) {
                // On the screen of scale 1 the picture is smaller than 640 x 360 and is not
                // enlarged.
                EXPECT_EQ(decoded.images.front().size(), Stored);
            }
        }
    }
}

// The light decoders alone, as the light helper has them: JPEG, PNG and
// still WebP come out as decode() gives them; every other format here is
// told to be another decoder's by its content, so none is lost for no
// picture.
TEST_F(Decode, TheLightDecodersTakeJpegPngAndWebpAndLeaveEveryOtherFormatToTheRest) {
    // The same two requests in both lists, in Qt's type and in the decoder's own. They must stay
    // in step, as the images are compared index by index.
    const std::vector<QSize> boxes = {QSize(), QSize(48, 48)};
    const std::vector<decoder::Box> sizes = {decoder::Size{}, decoder::Size{48, 48}};
    // A copy, so that the entry added below does not reach the other tests that walk the table.
    std::vector<Format> all(std::begin(formats), std::end(formats));
    all.push_back({"animated webp",
                   [] {
                       const QImage a = fixtures::quadrants(Stored);
                       return fixtures::animatedWebpOf({a, a.mirrored(true, false)});
                   },
                   0});
    for (const Format& format : all) {
        SCOPED_TRACE(format.name);
        const std::string name = format.name;
        // "animated webp" does not start with "webp", so it counts among the formats the light
        // decoders must leave alone.
        const bool light = name == "jpeg" || name == "png" || name.starts_with("webp");
        const std::string path = save(name, format.make());
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (!light) {
            EXPECT_THROW(decoder::decodeLight(fd, sizes), decoder::OtherFormat);
            close(fd);
            continue;
        }
        // Both decoders read the same descriptor with no seek between them, so the comparison also
        // needs the first to leave the offset at the start of the file.
        const decoder::Picture picture = decoder::decodeLight(fd, sizes);
        const decoder::Decoded decoded = decoder::decode(fd, boxes);
        close(fd);
        EXPECT_EQ(picture.fullSize.width, decoded.fullSize.width());
        EXPECT_EQ(picture.fullSize.height, decoded.fullSize.height());
        ASSERT_EQ(picture.images.size(), boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const decoder::Image& image = picture.images[i];
            // This QImage wraps the decoder's memory without copying it, so `picture` must outlive
            // it. The stride is passed because rows may be longer than their pixels, and the
            // format must be the right one because QImage's == also compares formats.
            const QImage same(
                image.bits(), image.width(), image.height(), static_cast<qsizetype>(image.stride()),
                image.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            // No tolerance, even for the lossy formats: both ways must give identical pixels.
            EXPECT_EQ(same, decoded.images[i]) << "box " << i;
        }
    }
    const QByteArray text = "not a picture";
    const std::string path = save("notes.txt", text);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Content that belongs to no format is expected to raise NotAPicture, where another decoder's
    // format raises OtherFormat.
    EXPECT_THROW(decoder::decodeLight(fd, sizes), decoder::NotAPicture);
    close(fd);
}

// The fit the light decoders decode to is the show's: in twips at single
// precision, each side to the nearest device pixel, never enlarged, never
// beyond the screen; and they premultiply as qPremultiply does, to the
// unit, without Qt.
struct FitCase {
    const char* what;
    QSize full;
    // The sides are in logical pixels: 960 x 540 at scale 2 expects the same rectangle as 1920 x
    // 1080 at scale 1. A default screen means no fitting, so 5000 x 40 stays as it is, at 0, 0.
    platform::FitScreen screen;
    // The position centres the picture to within a pixel: (1920 - 608) / 2 = 656. Where the space
    // left is odd it may fall to either side: 149.5 is expected as 149, but 539.5 as 540.
    QRect expected;  // device pixels
};

TEST_F(Decode, TheFitIsTheShowsToTheNearestPixelAndPremultiplyingRoundsAsQtDoes) {
    // The two near 1155 high straddle a rounding step: 1732 x 1080 / 1155 = 1619.53 goes up to
    // 1620, and 1734 gives 1621.40, down to 1621. The 20000 x 3 picture would be 0.288 pixels high
    // and is held at 1.
    const FitCase cases[] = {
        {"a phone's portrait, 607.5 wide: halves go up",
         {1080, 1920},
         {1920, 1080},
         {656, 0, 608, 1080}},
        {"1732 x 1155, 1619.53 wide", {1732, 1155}, {1920, 1080}, {150, 0, 1620, 1080}},
        {"1734 x 1155, 1621.4 wide", {1734, 1155}, {1920, 1080}, {149, 0, 1621, 1080}},
        {"24 megapixels", {6000, 4000}, {1920, 1080}, {150, 0, 1620, 1080}},
        {"smaller than the screen: as it is", {800, 600}, {1920, 1080}, {560, 240, 800, 600}},
        {"wider than the screen", {4000, 1000}, {1920, 1080}, {0, 300, 1920, 480}},
        {"square, larger", {2000, 2000}, {1920, 1080}, {420, 0, 1080, 1080}},
        {"a tall screen", {4000, 3000}, {1080, 1920}, {0, 555, 1080, 810}},
        {"a HiDPI screen, twice the pixels", {1080, 1920}, {960, 540, 15, 2}, {656, 0, 608, 1080}},
        {"120 DPI", {1080, 1920}, {1536, 864, 12, 1}, {525, 0, 486, 864}},
        {"one pixel high at the least", {20000, 3}, {1920, 1080}, {0, 540, 1920, 1}},
        {"its own size", {5000, 40}, {}, {0, 0, 5000, 40}},
    };
    // The show's layout and the decoder's size are held to the same expectation, so neither can
    // drift from the other by a pixel.
    for (const FitCase& c : cases) {
        const platform::DeviceRect got =
            platform::fitPicture(c.full.width(), c.full.height(), c.screen);
        EXPECT_EQ(QRect(got.x, got.y, got.width, got.height), c.expected) << c.what;
        const decoder::Size decoded = decoder::fitted({c.full.width(), c.full.height()}, c.screen);
        EXPECT_EQ(QSize(decoded.width, decoded.height), c.expected.size()) << c.what;
    }
    // Every side within half a pixel of the exact fit.
    const int sides[] = {1,    2,    3,    7,    99,   100,  101,  607,  640,
                         1079, 1080, 1081, 1155, 1732, 1920, 4000, 16384};
    // All pairs of the 17 sides in six boxes, 1734 fits, checked against a scale worked out in
    // double precision.
    for (const int fw : sides) {
        for (const int fh : sides) {
            for (const QSize box : {QSize(1920, 1080), QSize(1080, 1920), QSize(3, 2), QSize(1, 1),
                                    QSize(640, 640), QSize(1366, 768)}) {
                // The 1.0 keeps a picture smaller than the box from being enlarged.
                const double scale =
                    std::min({1.0, double(box.width()) / fw, double(box.height()) / fh});
                const decoder::Size ours = decoder::fitted(
                    decoder::Size{fw, fh}, decoder::Size{box.width(), box.height()});
                // The extra thousandth leaves room for single precision when the exact side ends
                // in a half, as 607.5 does. The second condition admits the minimum of one pixel:
                // an exact 0.288 that becomes 1 is off by more than a half.
                const auto near = [](int got, double exact) {
                    return std::abs(got - exact) <= 0.5 + 1e-3 || (got == 1 && exact < 1);
                };
                // The bounds are checked apart from the rounding, since a side rounded up could
                // pass the nearness check and still be a pixel beyond the box.
                ASSERT_TRUE(near(ours.width, fw * scale) && near(ours.height, fh * scale) &&
                            ours.width <= std::min(fw, box.width()) &&
                            ours.height <= std::min(fh, box.height()))
                    << fw << "x" << fh << " in " << box.width() << "x" << box.height() << ": "
                    << ours.width << "x" << ours.height;
            }
        }
    }
    // Rounding shows in cases such as 127 at alpha 128: the exact value is 63.75, which must
    // become 64, where cutting off the fraction would give 63.
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
        for (const std::uint32_t rgb : {0x000000u, 0xffffffu, 0x7f8081u, 0x01fe33u, 0xc0ffeeu}) {
            const std::uint32_t pixel = alpha << 24 | rgb;
            ASSERT_EQ(decoder::premultiplied(pixel), qPremultiply(pixel)) << std::hex << pixel;
        }
    }
}

QByteArray half(const QByteArray& bytes) { return bytes.left(bytes.size() / 2); }

// `bytes` with the byte at `at` (from the end when negative) turned over.
QByteArray flipped(QByteArray bytes, qsizetype at) {
    // -1 becomes the index of the last byte.
    if (at < 0) at += bytes.size();
    // Inverting all eight bits guarantees a byte different from the one before, whatever it was.
    bytes[at] = static_cast<char>(~bytes[at]);
    return bytes;
}

// A PNG's IDAT payload garbled, its checksum kept right: the damage reaches
// zlib, not only libpng's CRC check.
QByteArray garbledIdat(QByteArray png) {
    // Finds the chunk's type field. The payload's length stands in the four bytes before it, the
    // payload begins four bytes after it, and the checksum follows the payload.
    const qsizetype idat = png.indexOf("IDAT");
    // Starting at +6 skips the type and the two bytes of the zlib header, so the stream still
    // opens as zlib and fails in its compressed data.
    for (qsizetype i = idat + 6; i < idat + 14; ++i) png[i] = '\x5a';
    const qsizetype length = qFromBigEndian<quint32>(png.constData() + idat - 4);
    // A PNG checksum covers the type and the payload but not the length field, hence `length + 4`
    // counted from the type.
    const quint32 crc = static_cast<quint32>(crc32(
        0, reinterpret_cast<const Bytef*>(png.constData() + idat), static_cast<uInt>(length + 4)));
    qToBigEndian(crc, png.data() + idat + 4 + length);
    return png;
}

TEST_F(Decode, FilesNoDecoderCanReadAreNotPictures) {
    const QImage picture = fixtures::quadrants(Stored);
    // The cut copy below keeps just 300 bytes and not half, because a JPEG cut off in the middle
    // of its picture data is still shown as far as it goes.
    const QByteArray jpeg = fixtures::jpegOf(picture);
    QByteArray twelveBit = jpeg;
    // After the two marker bytes of the frame header come two of length and then the sample
    // precision, at +4; an ordinary JPEG has 8 there.
    twelveBit[twelveBit.indexOf(QByteArray("\xff\xc0", 2)) + 4] = 12;
    // Its header-only copy is 33 bytes: 8 of signature and 25 of the IHDR chunk.
    const QByteArray png = fixtures::pngOf(picture, {});
    const QByteArray webp = fixtures::webpOf(picture, false);
    const QByteArray heic = fixtures::heifOf(picture, false);
    const QByteArray avif = fixtures::heifOf(picture, true);
    const QByteArray svg = quadrantsSvg();
    // Its header-only copy is 13 bytes: 6 of signature and version and 7 of the logical screen
    // descriptor, with no frame after them.
    const QByteArray gif = fixtures::gifOf({picture});
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"text", "not a picture\n"},
        {"noise", QByteArray(4096, '\x3c')},
        {"jpeg cut in its tables", jpeg.left(300)},
        {"jpeg of 12-bit samples", twelveBit},
        {"png cut short", half(png)},
        {"png with a bad checksum", flipped(png, png.indexOf("IDAT") + 8)},
        {"png with garbled data", garbledIdat(png)},
        {"png header only", png.left(33)},
        {"webp cut short", half(webp)},
        {"webp with garbled data", flipped(flipped(webp, 40), 41)},
        {"heic cut short", half(heic)},
        {"heic header only", heic.left(40)},
        {"avif cut short", half(avif)},
        {"svg cut short", half(svg)},
        {"svgz cut short", half(fixtures::gzipOf(svg))},
        {"xml that is no svg", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"svg of no size", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\"/></svg>"},
        {"gif header only", gif.left(13)},
    };
    for (const auto& c : cases) {
        // Caught by hand instead of with EXPECT_THROW, so that a failure can say what size came
        // out. An exception of another type is not caught here and fails the test.
        try {
            const decoder::Decoded decoded = decodeBytes(c.bytes, {QSize(), QSize(10, 10)});
            ADD_FAILURE() << c.name << " decoded to " << decoded.fullSize.width() << "x"
                          << decoded.fullSize.height();
        } catch (const NotAPicture&) {
        }
    }
}

TEST_F(Decode, TheFileIsReadFromItsOffsetWhichStaysWhereItWas) {
    const std::string path =
        save("behind.png", "junk!" + fixtures::pngOf(fixtures::quadrants(Stored), {}));
    const int fd = open(path.c_str(), O_RDONLY);
    // Past the five bytes of "junk!". A decoder that went back to the start of the file would meet
    // those and find no PNG.
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    const decoder::Decoded decoded = decoder::decode(fd, {QSize(48, 48)});
    // Seeking by 0 from the current place only reports the offset; it has to be asked before the
    // descriptor is closed.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
    close(fd);
    EXPECT_EQ(decoded.fullSize, Stored);
    EXPECT_TRUE(hasQuadrants(decoded.images.at(0), {Qt::red, Qt::green, Qt::blue, Qt::white}, 0));
}

TEST_F(Decode, OnlyRegularFilesAreRead) {
    // A pipe nobody writes to would block a read for ever; a device never
    // ends.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int directory = open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    const int zero = open("/dev/zero", O_RDONLY);
    for (const int fd : {pipeEnds[0], directory, zero}) {
        EXPECT_THROW(decoder::decode(fd, {QSize(10, 10)}), NotAPicture) << fd;
        close(fd);
    }
    // The writing end is closed only after the loop: with no writer left, a read from the empty
    // pipe would return end of file at once instead of blocking, and the case would prove nothing.
    close(pipeEnds[1]);
}

TEST_F(Decode, PicturesBeyondTheLimitsAreRefusedBeforeTheyAreDecoded) {
    // Each of these decodes, given the time and the memory.
    QByteArray jpeg = fixtures::jpegOf(fixtures::quadrants({64, 48}));
    // The frame header holds the height at +5 and the width at +7, two bytes each, big-endian.
    // Only these are changed: the file claims 60000 x 60000 but still carries the data of a 64 x
    // 48 picture.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    qToBigEndian<quint16>(60000, jpeg.data() + frame + 5);
    qToBigEndian<quint16>(60000, jpeg.data() + frame + 7);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // More pixels than any picture here has.
        {"a PNG of 20000 x 20000", fixtures::blackPngOf({20000, 20000}, false)},
        {"a JPEG of 60000 x 60000", jpeg},
        // Interlaced, it would be held whole.
        {"an interlaced PNG of 9000 x 8000", fixtures::blackPngOf({9000, 8000}, true)},
    };
    // The box is an ordinary screen, so the refusal has to come from the size of the stored
    // picture and not from that of the image asked for.
    for (const auto& c : cases) {
        EXPECT_THROW(decodeBytes(c.bytes, {QSize(1920, 1080)}), NotAPicture) << c.name;
    }
    // Not interlaced, the same PNG is decoded row by row.
    const decoder::Decoded black =
        decodeBytes(fixtures::blackPngOf({9000, 8000}, false), {QSize(1920, 1080)});
    // The scale is min(1920 / 9000, 1080 / 8000) = 0.135, and 9000 x 0.135 = 1215.
    EXPECT_EQ(black.images.at(0).size(), QSize(1215, 1080));
    // qRgb() has full alpha, so this also tells a painted black pixel from a transparent one.
    EXPECT_EQ(black.images.at(0).pixel(800, 500), qRgb(0, 0, 0));
}

}  // namespace
