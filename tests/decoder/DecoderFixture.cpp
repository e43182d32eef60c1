/*
 * Turns bytes into a file, decodes it through a descriptor, and judges the result by the colours
 * of its four quadrants. decodeBytes() saves under a fresh name and hands the path to
 * decodeFile(), which owns the descriptor for the length of the call. The quadrant helpers share
 * one reading order, so what turned() returns can be passed to hasQuadrants() as the expected
 * colours.
 */
#include "DecoderFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "PictureFiles.h"

namespace {
// Shared by all tests of the process, so each decodeBytes() call gets a new name.
int counter = 0;
}

std::string DecoderFixture::save(const std::string& name, const QByteArray& bytes) {
    const std::string path = dir.path().toStdString() + "/" + name;
    fixtures::writeFile(path, bytes);
    return path;
}

decoder::Decoded DecoderFixture::decodeFile(const std::string& path,
                                            const std::vector<QSize>& boxes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Thrown, not asserted, as GoogleTest's ASSERT macros need a function returning void.
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    try {
        decoder::Decoded decoded = decoder::decode(fd, boxes);
        close(fd);
        return decoded;
    } catch (...) {
        // The bare throw keeps the exception's type, which tests match against NotAPicture.
        close(fd);
        throw;
    }
}

decoder::Decoded DecoderFixture::decodeBytes(const QByteArray& bytes,
                                             const std::vector<QSize>& boxes) {
    // The name has no extension, so it gives no hint of the format.
    return decodeFile(save("file" + std::to_string(++counter), bytes), boxes);
}

std::vector<QColor> quadrantsOf(const QImage& image) {
    std::vector<QColor> colours;
    for (int q = 0; q < 4; ++q) colours.push_back(fixtures::quadrantColour(image, q));
    return colours;
}

::testing::AssertionResult hasQuadrants(const QImage& image, const std::vector<QColor>& expected,
                                        int tolerance) {
    const std::vector<QColor> seen = quadrantsOf(image);
    bool same = true;
    for (int q = 0; q < 4; ++q) same = same && fixtures::near(seen[q], expected[q], tolerance);
    if (same) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "quadrants of a " << image.width() << "x" << image.height() << " image:";
    for (int q = 0; q < 4; ++q) {
        out << " " << seen[q].name(QColor::HexArgb).toStdString() << " (expected "
            << expected[q].name(QColor::HexArgb).toStdString() << ")";
    }
    return ::testing::AssertionFailure() << out.str();
}

std::vector<QColor> turned(const std::vector<QColor>& stored, int orientation) {
    // Which stored quadrant lands in each upright one, in reading order.
    static const int from[8][4] = {
        {0, 1, 2, 3},  // 1: as stored
        {1, 0, 3, 2},  // 2: mirrored left to right
        {3, 2, 1, 0},  // 3: half a turn
        {2, 3, 0, 1},  // 4: mirrored top to bottom
        {0, 2, 1, 3},  // 5: transposed
        {2, 0, 3, 1},  // 6: a quarter turn clockwise
        {3, 1, 2, 0},  // 7: transversed
        {1, 3, 0, 2},  // 8: a quarter turn anticlockwise
    };
    std::vector<QColor> upright;
    // Orientation 6 turns red, green, blue, white into blue, red, white, green: the upright top
    // left comes from stored quadrant 2.
    for (int q = 0; q < 4; ++q) upright.push_back(stored[from[orientation - 1][q]]);
    return upright;
}

double meanDifference(const QImage& a, const QImage& b) {
    // RGB32 lets each row be read as QRgb. `b` must be at least as large as `a`, whose size bounds
    // the loops.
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
