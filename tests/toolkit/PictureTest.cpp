#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/Error.h"
#include "toolkit/App.h"
#include "toolkit/Picture.h"

namespace {

// A JPEG of `size` whose EXIF block says it is to be shown turned a quarter
// clockwise (orientation 6).
QByteArray jpegTurnedQuarter(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const char exif[] =
        "Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
    const QByteArray payload(exif, sizeof exif - 1);
    QByteArray segment("\xff\xe1", 2);
    const int length = static_cast<int>(payload.size()) + 2;
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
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
    const std::string path = save("turned.jpg", jpegTurnedQuarter({200, 100}));
    const auto whole = toolkit::LoadPicture(path);
    EXPECT_EQ(whole.fullSize(), QSize(100, 200));
    EXPECT_EQ(whole.pixels().size(), QSize(100, 200));
    const auto fitted = toolkit::LoadPicture(path, {50, 50});
    EXPECT_EQ(fitted.pixels().size(), QSize(25, 50));
    EXPECT_GT(whole.Height(), whole.Width());
}

TEST_F(PictureTest, FailuresTellAMissingDirectoryFromOtherFaults) {
    save("notes.txt", "not a picture");
    struct Case {
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {dir.filePath("missing.jpg").toStdString(), platform::err::FileNotFound},
        {dir.filePath("gone/missing.jpg").toStdString(), platform::err::PathNotFound},
        {dir.filePath("notes.txt").toStdString(), platform::err::InvalidPicture},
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
