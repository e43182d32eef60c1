// What the newer formats add: HEIC/AVIF turned and mirrored by their irot
// and imir boxes, WebP's orientation, transparency and animations, SVG drawn
// at the size it is shown at, and a GIF's first frame.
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
        // 64x32 fitted into 16x16: 16x8, or 8x16 when turned a quarter.
        EXPECT_EQ(decoded.images.at(1).size(),
                  upright.width() > upright.height() ? QSize(16, 8) : QSize(8, 16));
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

// Thirty stripes across a drawing of `width` x `height`, alternately black
// and white, each one unit of the view box wide.
QByteArray stripes(const char* size) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    svg += size;
    svg += " viewBox=\"0 0 30 15\"><rect width=\"30\" height=\"15\" fill=\"white\"/>";
    for (int x = 0; x < 30; x += 2) {
        svg += "<rect x=\"" + QByteArray::number(x) + "\" width=\"1\" height=\"15\"/>";
    }
    return svg + "</svg>";
}

TEST_F(Formats, AnSvgHasItsViewportsSizeAndIsDrawnSharpAtTheSizeItIsShownAt) {
    EXPECT_EQ(decodeBytes(stripes("width=\"300\" height=\"150\"")).fullSize, QSize(300, 150));
    EXPECT_EQ(decodeBytes(stripes("")).fullSize, QSize(30, 15)) << "the view box's size";
    // However large it says it is, it is only drawn at the size it is shown.
    const decoder::Decoded huge =
        decodeBytes(stripes("width=\"90000\" height=\"45000\""), {QSize(60, 60)});
    EXPECT_EQ(huge.fullSize, QSize(90000, 45000));
    EXPECT_EQ(huge.images.at(0).size(), QSize(60, 30));

    // At its own size a unit is 3 1/3 pixels: stripes drawn there and then
    // averaged down to 2 pixels a unit would blur into gray. Drawn at the
    // fitted size, every pixel is black or white.
    const decoder::Decoded decoded =
        decodeBytes(stripes("width=\"100\" height=\"50\""), {QSize(), QSize(60, 60)});
    EXPECT_EQ(decoded.fullSize, QSize(100, 50));
    const QImage& fitted = decoded.images.at(1);
    ASSERT_EQ(fitted.size(), QSize(60, 30));
    int blurred = 0;
    for (int x = 0; x < 60; ++x) {
        const int v = qGray(fitted.pixel(x, 15));
        const int expected = (x / 2) % 2 == 0 ? 0 : 255;
        if (std::abs(v - expected) > 2) ++blurred;
    }
    EXPECT_EQ(blurred, 0);
}

TEST_F(Formats, AnSvgWithTextIsDrawnWithTheFontsThereAre) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
        "<rect width=\"200\" height=\"100\" fill=\"white\"/>"
        "<text x=\"10\" y=\"70\" font-family=\"sans-serif\" font-size=\"60\">Kova</text></svg>";
    const QImage image = decodeBytes(svg).images.at(0);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    }
    EXPECT_GT(ink, 500);
}

}  // namespace
