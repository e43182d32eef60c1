// What the formats beyond JPEG and PNG add: HEIC/AVIF turned and mirrored by
// their irot and imir boxes, WebP's orientation, transparency and
// animations, and a GIF's first frame.
#include "DecoderFixture.h"
#include "PictureFiles.h"

namespace {

const std::vector<QColor> Colours = {Qt::red, Qt::green, Qt::blue, Qt::white};
const std::vector<QColor> Translucent = {QColor(255, 0, 0), QColor(0, 255, 0, 128),
                                         QColor(0, 0, 255, 0), QColor(255, 255, 255, 200)};
const std::vector<QColor> SeenTranslucent = {Translucent[0], Translucent[1], QColor(0, 0, 0, 0),
                                             Translucent[3]};

QSize uprightOf(QSize stored, int orientation) {
    return orientation >= 5 ? stored.transposed() : stored;
}

class Formats : public DecoderFixture {};

TEST_F(Formats, HeicAndAvifComeOutTurnedAndMirroredAsTheirBoxesSay) {
    const QImage stored = fixtures::quadrants({64, 32}, Colours);
    struct Case {
        bool avif;
        int orientation;
    } cases[] = {{false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 5},
                 {false, 6}, {false, 7}, {false, 8}, {true, 6},  {true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.avif ? "avif " : "heic ") + std::to_string(c.orientation));
        const QByteArray file = fixtures::heifOf(stored, c.avif, c.orientation);
        // The turn is the file's, not the pixels': they stay as stored.
        EXPECT_EQ(file.contains("irot"), c.orientation >= 3 && c.orientation != 4);
        EXPECT_EQ(file.contains("imir"), c.orientation == 2 || c.orientation == 4 ||
                                             c.orientation == 5 || c.orientation == 7);
        const decoder::Decoded decoded = decodeBytes(file, {QSize(), QSize(16, 16)});
        const QSize upright = uprightOf({64, 32}, c.orientation);
        EXPECT_EQ(decoded.fullSize, upright);
        EXPECT_EQ(decoded.images.at(1).size(), decoder::fitted(upright, {16, 16}));
        for (const QImage& image : decoded.images) {
            EXPECT_TRUE(hasQuadrants(image, turned(Colours, c.orientation), 24));
        }
    }
}

TEST_F(Formats, HeicTransparencyIsKept) {
    const QImage image =
        decodeBytes(fixtures::heifOf(fixtures::quadrants({64, 32}, Translucent), false))
            .images.at(0);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(hasQuadrants(image, SeenTranslucent, 24));
}

TEST_F(Formats, WebpIsTurnedByItsExifKeepsTransparencyAndShowsAnAnimationsFirstFrame) {
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const int tolerance = lossless ? 2 : 16;
        const decoder::Decoded turned6 = decodeBytes(
            fixtures::webpOf(fixtures::quadrants({60, 40}, Colours), lossless, 6), {QSize(20, 20)});
        EXPECT_EQ(turned6.fullSize, QSize(40, 60));
        EXPECT_EQ(turned6.images.at(0).size(), QSize(13, 20));
        EXPECT_TRUE(hasQuadrants(turned6.images.at(0), turned(Colours, 6), tolerance));

        const decoder::Decoded clear =
            decodeBytes(fixtures::webpOf(fixtures::quadrants({60, 40}, Translucent), lossless),
                        {QSize(), QSize(30, 30)});
        for (const QImage& image : clear.images) {
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_TRUE(hasQuadrants(image, SeenTranslucent, tolerance));
        }
    }
    const QImage red = fixtures::quadrants({40, 30}, {Qt::red, Qt::red, Qt::red, Qt::red});
    const QImage green =
        fixtures::quadrants({40, 30}, {Qt::green, Qt::green, Qt::green, Qt::green});
    const decoder::Decoded first =
        decodeBytes(fixtures::animatedWebpOf({red, green}), {QSize(), QSize(20, 20)});
    EXPECT_EQ(first.fullSize, QSize(40, 30));
    EXPECT_EQ(first.images.at(1).size(), QSize(20, 15));
    for (const QImage& image : first.images) {
        EXPECT_TRUE(hasQuadrants(image, {Qt::red, Qt::red, Qt::red, Qt::red}, 0));
    }
}

TEST_F(Formats, AGifShowsItsFirstFrame) {
    const QImage red = fixtures::quadrants({40, 30}, {Qt::red, Qt::red, Qt::red, Qt::red});
    const QImage green =
        fixtures::quadrants({40, 30}, {Qt::green, Qt::green, Qt::green, Qt::green});
    const decoder::Decoded first = decodeBytes(fixtures::gifOf({red, green}), {QSize(20, 20)});
    EXPECT_EQ(first.fullSize, QSize(40, 30));
    EXPECT_TRUE(hasQuadrants(first.images.at(0), {Qt::red, Qt::red, Qt::red, Qt::red}, 0));
}

}  // namespace
