// JPEGs decoded with libjpeg straight to the fitted size look as Qt's own
// reader shows them, turned by their EXIF orientation.
#include <QBuffer>
#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

#include "DecoderFixture.h"
#include "PictureFiles.h"

namespace {

// Something like a photograph: smooth shading, fine texture and hard edges.
QImage photoLike(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double shade = 0.5 + 0.4 * std::sin(x / 37.0) * std::cos(y / 53.0);
            const int grain = ((x * 7919 + y * 104729) % 23) - 11;
            const bool block = (x / 90 + y / 70) % 5 == 0;
            line[x] = qRgb(std::clamp(static_cast<int>(255 * shade) + grain, 0, 255),
                           block ? 230 : x * 255 / size.width(),
                           std::clamp(y * 255 / size.height() - grain, 0, 255));
        }
    }
    return image;
}

// An Adobe CMYK JPEG (stored inverted, as Photoshop writes it) of a solid
// colour given as its inverted inks.
QByteArray cmykJpeg(QSize size, const unsigned char ink[4]) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(4 * static_cast<std::size_t>(size.width()));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = ink[i % 4];
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray jpeg(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    std::free(bytes);
    return jpeg;
}

// What Qt's own reader makes of `bytes`, at `size` when it is valid.
QImage readByQt(const QByteArray& bytes, QSize size = {}) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (size.isValid()) reader.setScaledSize(size);
    return reader.read();
}

class Jpeg : public DecoderFixture {};

TEST_F(Jpeg, DecodedToTheFittedSizeTheyLookLikeQtsScaledRead) {
    const QByteArray jpeg = fixtures::jpegOf(photoLike({1600, 1200}));
    struct Case {
        QSize box, fitted;
    } cases[] = {
        {{}, {1600, 1200}},            // whole
        {{800, 800}, {800, 600}},      // one of libjpeg's scales exactly
        {{500, 500}, {500, 375}},      // a scale, then averaged
        {{123, 123}, {123, 92}},       // the smallest scale, then averaged
        {{1599, 1599}, {1599, 1199}},  // barely reduced
    };
    for (const auto& c : cases) {
        const QImage mine = decodeBytes(jpeg, {c.box}).images.at(0);
        ASSERT_EQ(mine.size(), c.fitted) << c.box.width();
        EXPECT_LT(meanDifference(mine, readByQt(jpeg, c.fitted)), 3.0) << c.box.width();
    }
}

TEST_F(Jpeg, VariantsLookAsQtReadsThem) {
    const QImage gray = photoLike({640, 480}).convertToFormat(QImage::Format_Grayscale8);
    const unsigned char orangeInk[] = {255, 128, 0, 255};
    const QByteArray whole = fixtures::jpegOf(photoLike({640, 480}));
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gray", fixtures::jpegOf(gray)},
        {"progressive", fixtures::jpegOf(photoLike({640, 480}), 90, true)},
        {"cmyk", cmykJpeg({640, 480}, orangeInk)},
        // Cut off in the middle of its data: Qt's reader shows the part it has.
        {"truncated", whole.left(whole.size() / 2)},
    };
    const struct {
        QSize box, fitted;
    } sizes[] = {{{}, {640, 480}}, {{320, 320}, {320, 240}}, {{300, 300}, {300, 225}}};
    for (const auto& c : cases) {
        for (const auto& [box, expected] : sizes) {
            const QImage mine = decodeBytes(c.bytes, {box}).images.at(0);
            ASSERT_EQ(mine.size(), expected) << c.name;
            EXPECT_LT(meanDifference(mine, readByQt(c.bytes, expected)), 3.0) << c.name;
        }
    }
}

TEST_F(Jpeg, EveryExifOrientationTurnsThePictureAsQtDoes) {
    const QByteArray plain = fixtures::jpegOf(fixtures::quadrants({80, 40}), 95);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray jpeg = fixtures::withExif(plain, orientation);
        const QImage qt = readByQt(jpeg);
        const decoder::Decoded decoded = decodeBytes(jpeg, {QSize(), QSize(30, 30)});
        EXPECT_EQ(decoded.fullSize, qt.size()) << orientation;
        EXPECT_LT(meanDifference(decoded.images.at(0), qt), 2.0) << orientation;
        const QImage& fitted = decoded.images.at(1);
        // 80x40 fitted into 30x30: 30x15, or 15x30 when turned a quarter.
        EXPECT_EQ(fitted.size(), orientation >= 5 ? QSize(15, 30) : QSize(30, 15)) << orientation;
        EXPECT_TRUE(hasQuadrants(fitted, quadrantsOf(qt), 16)) << orientation;
    }
}

TEST_F(Jpeg, AProgressiveFileOfEndlessScansIsRefused) {
    // Its last scan, a refinement, repeated: libjpeg only warns, and would
    // go over the whole picture again for each.
    const QByteArray progressive = fixtures::jpegOf(photoLike({320, 240}), 90, true);
    const qsizetype lastScan = progressive.lastIndexOf(QByteArray("\xff\xda", 2));
    const QByteArray scan = progressive.mid(lastScan, progressive.size() - 2 - lastScan);
    QByteArray endless = progressive.left(progressive.size() - 2);
    for (int i = 0; i < 600; ++i) endless += scan;
    endless += QByteArray("\xff\xd9", 2);
    EXPECT_THROW(decodeBytes(endless, {QSize(100, 100)}), decoder::NotAPicture);
    // A hundred more are still a picture.
    QByteArray many = progressive.left(progressive.size() - 2);
    for (int i = 0; i < 100; ++i) many += scan;
    many += QByteArray("\xff\xd9", 2);
    EXPECT_EQ(decodeBytes(many, {QSize(100, 100)}).images.at(0).size(), QSize(100, 75));
}

}  // namespace
