// When a picture was taken, read from the structure of its file: each
// container's EXIF block, and nothing from a block that lies or is cut.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "decoder/TakenDate.h"

namespace {

using namespace fixtures;

// `bytes` in a file of their own, as the helper is handed one.
std::string takenFrom(const QByteArray& bytes) {
    const int fd = memfd_create("picture", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    lseek(fd, 0, SEEK_SET);
    std::string taken = decoder::takenDate(fd);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the offset is the decoder's";
    close(fd);
    return taken;
}

QImage picture() { return quadrants({64, 48}); }

QByteArray cut(QByteArray tiff, int keep) { return tiff.left(keep); }

QByteArray patched(QByteArray bytes, int at, const QByteArray& with) {
    return bytes.replace(at, with.size(), with);
}

// `png` with a chunk of `type` and `data` just before its IEND, where
// readers no longer look for EXIF.
QByteArray beforeIend(const QByteArray& png, const char* type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    chunk[2] = static_cast<char>(data.size() >> 8);
    chunk[3] = static_cast<char>(data.size() & 0xff);
    chunk += QByteArray(type, 4) + data + QByteArray(4, '\0');
    return png.left(png.size() - 12) + chunk + png.right(12);
}

TEST(TakenDate, EachContainersExifBlockGivesTheDateAndLiesGiveNone) {
    const std::string date = "2019:06:21 14:03:05";
    const QByteArray big = exifTaken(date), little = exifTaken(date, true);
    const QByteArray jpeg = jpegOf(picture());
    const QByteArray png = pngOf(picture(), {});
    struct Case {
        const char* what;
        QByteArray file;
        std::string taken;
    };
    const std::vector<Case> cases = {
        {"JPEG, big-endian", withExifBlock(jpeg, big), date},
        {"JPEG, little-endian, after 60 KiB of another segment",
         withExifBlock(jpeg, little, 60 << 10), date},
        {"JPEG without EXIF", jpeg, ""},
        {"JPEG with an orientation only", withExif(jpeg, 6), ""},
        {"PNG eXIf", withPngChunk(png, "eXIf", big), date},
        {"PNG without", png, ""},
        {"PNG eXIf after the image data", beforeIend(png, "eXIf", big), ""},
        {"WebP, EXIF after the image data", webpWithExif(picture(), little), date},
        {"TIFF file", qtWrites(picture(), "tiff"), ""},
        {"a TIFF file that says it", big + QByteArray(64, '\0'), date},
        {"an unknown date", withExifBlock(jpeg, exifTaken("0000:00:00 00:00:00")), ""},
        {"a month 13", withExifBlock(jpeg, exifTaken("2019:13:21 14:03:05")), ""},
        {"not digits", withExifBlock(jpeg, exifTaken("2019:06:2x 14:03:05")), ""},
        {"a short text", withExifBlock(jpeg, exifTaken("2019:06:21")), ""},
        // The date's text cut off, its offset past the end, the EXIF
        // directory's offset past the end, a count of 4 (which would put
        // the text in the entry itself).
        {"cut", withExifBlock(jpeg, cut(big, 50)), ""},
        {"offset beyond", withExifBlock(jpeg, patched(big, 36, QByteArray("\xff\xff\xff\x00", 4))),
         ""},
        {"directory beyond", withExifBlock(jpeg, patched(big, 18, QByteArray("\x7f\0\0\0", 4))),
         ""},
        {"count too small", withExifBlock(jpeg, patched(big, 32, QByteArray("\0\0\0\x04", 4))), ""},
        {"no picture", QByteArray("hello"), ""},
        {"empty", QByteArray(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(takenFrom(c.file), c.taken) << c.what;
}

}  // namespace
