// What the formats beyond JPEG and PNG add: a GIF's first frame.
#include "DecoderFixture.h"
#include "PictureFiles.h"

namespace {

class Formats : public DecoderFixture {};

TEST_F(Formats, AGifShowsItsFirstFrame) {
    const QImage red = fixtures::quadrants({40, 30}, {Qt::red, Qt::red, Qt::red, Qt::red});
    const QImage green =
        fixtures::quadrants({40, 30}, {Qt::green, Qt::green, Qt::green, Qt::green});
    const decoder::Decoded first = decodeBytes(fixtures::gifOf({red, green}), {QSize(20, 20)});
    EXPECT_EQ(first.fullSize, QSize(40, 30));
    EXPECT_TRUE(hasQuadrants(first.images.at(0), {Qt::red, Qt::red, Qt::red, Qt::red}, 0));
}

}  // namespace
