#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

#include "platform/Error.h"
#include "toolkit/App.h"
#include "toolkit/JpegDecoder.h"
#include "toolkit/Picture.h"

namespace {

QByteArray jpegOf(const QImage& image, bool progressive = false) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return jpeg;
}

// `jpeg` with an EXIF block that says it is to be shown turned a quarter
// clockwise (orientation 6).
QByteArray turnedQuarter(const QByteArray& jpeg) {
    const char exif[] =
        "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
    const QByteArray payload(exif, sizeof exif - 1);
    QByteArray segment("\xff\xe1", 2);
    const int length = static_cast<int>(payload.size()) + 2;
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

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

// The mean absolute difference per channel, in steps of 1/255.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i) {
            sum += std::abs(qRed(p[i]) - qRed(q[i])) + std::abs(qGreen(p[i]) - qGreen(q[i])) +
                   std::abs(qBlue(p[i]) - qBlue(q[i]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// What Qt's own reader makes of a file, at `size` when it is valid.
QImage readByQt(const std::string& path, QSize size = {}) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    if (size.isValid()) reader.setScaledSize(size);
    return reader.read();
}

class PictureTest : public ::testing::Test {
  protected:
    void SetUp() override { toolkit::setTwipsPerPixel(15); }
    void TearDown() override { toolkit::setTwipsPerPixel(0); }
    std::string save(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName().toStdString();
    }
    std::string savePng(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(dir.filePath(name));
        return dir.filePath(name).toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(PictureTest, SizesAreHimetricAndConvertToTwips) {
    const auto picture = toolkit::LoadPicture(savePng("p.png", {96, 48}));
    EXPECT_EQ(picture.Width(), 2540);
    EXPECT_EQ(picture.Height(), 1270);
    EXPECT_FLOAT_EQ(toolkit::ScaleX(2540, toolkit::vbHimetric, toolkit::vbTwips), 1440);
}

TEST_F(PictureTest, LargePicturesAreDecodedStraightToTheSizeTheyFit) {
    const auto picture = toolkit::LoadPicture(savePng("big.png", {4000, 3000}), {800, 800});
    EXPECT_EQ(picture.pixels().size(), QSize(800, 600));
    EXPECT_EQ(picture.fullSize(), QSize(4000, 3000));
    const auto small = toolkit::LoadPicture(savePng("small.png", {300, 200}), {800, 800});
    EXPECT_EQ(small.pixels().size(), QSize(300, 200)) << "never enlarged";
}

TEST_F(PictureTest, ExifOrientationTurnsThePictureUpright) {
    // Red on the left, blue on the right: a quarter turn clockwise puts red
    // on top.
    QImage stored = filled({200, 100}, Qt::blue);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) stored.setPixel(x, y, qRgb(255, 0, 0));
    }
    const std::string path = save("turned.jpg", turnedQuarter(jpegOf(stored)));
    const auto whole = toolkit::LoadPicture(path);
    EXPECT_EQ(whole.fullSize(), QSize(100, 200));
    EXPECT_EQ(whole.pixels().size(), QSize(100, 200));
    EXPECT_GT(whole.Height(), whole.Width());
    const auto fitted = toolkit::LoadPicture(path, {50, 50});
    EXPECT_EQ(fitted.pixels().size(), QSize(25, 50));
    for (const QImage& upright : {whole.pixels(), fitted.pixels()}) {
        const QColor top = upright.pixelColor(upright.width() / 2, upright.height() / 4);
        const QColor bottom = upright.pixelColor(upright.width() / 2, 3 * upright.height() / 4);
        EXPECT_GT(top.red(), 200);
        EXPECT_LT(top.blue(), 50);
        EXPECT_GT(bottom.blue(), 200);
        EXPECT_LT(bottom.red(), 50);
    }
}

TEST_F(PictureTest, JpegsDecodedToTheFittedSizeLookLikeQtsScaledRead) {
    const std::string path = save("photo.jpg", jpegOf(photoLike({1600, 1200})));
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
        ASSERT_EQ(toolkit::LoadPicture(path, c.box).pixels().size(), c.fitted) << c.box.width();
        const QImage mine = toolkit::decodeJpeg(path, c.fitted);
        ASSERT_EQ(mine.size(), c.fitted) << c.box.width();
        EXPECT_LT(meanDifference(mine, readByQt(path, c.fitted)), 3.0) << c.box.width();
    }
}

TEST_F(PictureTest, JpegVariantsLoadAsQtReadsThem) {
    QImage gray = photoLike({640, 480}).convertToFormat(QImage::Format_Grayscale8);
    const unsigned char orangeInk[] = {255, 128, 0, 255};
    const QByteArray whole = jpegOf(photoLike({640, 480}));
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gray.jpg", jpegOf(gray)},
        {"progressive.jpg", jpegOf(photoLike({640, 480}), true)},
        {"cmyk.jpg", cmykJpeg({640, 480}, orangeInk)},
        // Cut off in the middle of its data: Qt's reader shows the part it has.
        {"truncated.jpg", whole.left(whole.size() / 2)},
    };
    for (const auto& c : cases) {
        const std::string path = save(c.name, c.bytes);
        for (const QSize box : {QSize(), QSize(320, 320), QSize(300, 300)}) {
            const QSize expected =
                box.isValid() ? toolkit::fitDown({640, 480}, box) : QSize(640, 480);
            ASSERT_EQ(toolkit::LoadPicture(path, box).pixels().size(), expected) << c.name;
            const QImage mine = toolkit::decodeJpeg(path, expected);
            ASSERT_EQ(mine.size(), expected) << c.name;
            EXPECT_LT(meanDifference(mine, readByQt(path, expected)), 3.0) << c.name;
        }
    }
}

TEST_F(PictureTest, AJpegTheLibraryRejectsFailsCleanly) {
    // The frame header claims 12-bit samples, which the library stops at
    // with an error of its own.
    QByteArray jpeg = jpegOf(photoLike({64, 48}));
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GE(frame, 0);
    jpeg[frame + 4] = 12;
    const std::string path = save("twelve-bit.jpg", jpeg);
    EXPECT_TRUE(toolkit::decodeJpeg(path, {32, 24}).isNull());
    EXPECT_TRUE(toolkit::decodeJpeg(path, {64, 48}).isNull());
    try {
        toolkit::LoadPicture(path, {32, 32});
        ADD_FAILURE() << "a 12-bit JPEG loaded";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), platform::err::InvalidPicture);
    }
}

TEST_F(PictureTest, FailuresTellAMissingDirectoryFromOtherFaults) {
    save("notes.txt", "not a picture");
    const QByteArray jpeg = jpegOf(photoLike({64, 48}));
    save("header.jpg", jpeg.left(300));
    struct Case {
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {dir.filePath("missing.jpg").toStdString(), platform::err::FileNotFound},
        {dir.filePath("gone/missing.jpg").toStdString(), platform::err::PathNotFound},
        {dir.filePath("notes.txt").toStdString(), platform::err::InvalidPicture},
        {dir.filePath("header.jpg").toStdString(), platform::err::InvalidPicture},
    };
    for (const auto& c : cases) {
        try {
            toolkit::LoadPicture(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), c.error) << c.path;
        }
    }
    EXPECT_THROW(toolkit::Picture().Width(), platform::Error);
}

}  // namespace
