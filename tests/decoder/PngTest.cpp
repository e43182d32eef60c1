// PNGs of every colour type, bit depth and interlacing decode to the colours
// they hold, with straight alpha made premultiplied, at every size asked.
#include "DecoderFixture.h"
#include "PictureFiles.h"

namespace {

using fixtures::PngColour;
using fixtures::PngKind;

// Fully transparent black. A premultiplied pixel with alpha 0 has its colour multiplied down to
// zero, so this is the colour to expect wherever the source is clear.
const QColor Clear(0, 0, 0, 0);

QColor gray(int v, int alpha = 255) { return QColor(v, v, v, alpha); }

class Png : public DecoderFixture {};

// Each case writes four coloured quadrants as a PNG of one kind, decodes it in a single call at
// three sizes, and checks size, pixel format and quadrant colours of what comes back.
TEST_F(Png, EveryKindDecodesToItsColoursAtEverySize) {
    const std::vector<QColor> rgb = {Qt::red, Qt::green, Qt::blue, Qt::white};
    const std::vector<QColor> translucent = {QColor(255, 0, 0), QColor(0, 255, 0, 128),
                                             QColor(0, 0, 255, 0), QColor(255, 255, 255, 200)};
    // The third colour goes in as blue with alpha 0 and is expected as Clear, because its blue
    // does not survive premultiplying.
    const std::vector<QColor> seenTranslucent = {translucent[0], translucent[1], Clear,
                                                 translucent[3]};
    // Steps of 255 / 3 = 85, so each gray is exact even in 2 bits (0, 1, 2, 3) and in 4 bits (0,
    // 5, 10, 15). One bit holds just 0 and 255, so the 1-bit cases bring their own colours.
    const std::vector<QColor> grays = {gray(0), gray(85), gray(170), gray(255)};
    // The alpha of 60 is the hardest on rounding: one step of a premultiplied channel is then 255
    // / 60 = 4.25 steps of the colour.
    const std::vector<QColor> grayAlpha = {gray(200), gray(100, 128), gray(50, 0), gray(250, 60)};
    const std::vector<QColor> seenGrayAlpha = {grayAlpha[0], grayAlpha[1], Clear, grayAlpha[3]};
    // With a tRNS key, the top left quadrant's colour is the one made clear.
    const std::vector<QColor> keyedRgb = {Clear, rgb[1], rgb[2], rgb[3]};
    const std::vector<QColor> keyedGray = {Clear, grays[1], grays[2], grays[3]};
    struct Case {
        const char* name;
        PngKind kind;
        // An empty `seen` means that the colours come out as they went in.
        std::vector<QColor> colours, seen;
    } cases[] = {
        {"gray 1", {PngColour::Gray, 1}, {gray(0), gray(255), gray(255), gray(0)}, {}},
        {"gray 2", {PngColour::Gray, 2}, grays, {}},
        {"gray 4", {PngColour::Gray, 4}, grays, {}},
        {"gray 8", {PngColour::Gray, 8}, grays, {}},
        {"gray 16", {PngColour::Gray, 16}, grays, {}},
        {"gray keyed", {PngColour::Gray, 8, false, true}, grays, keyedGray},
        {"gray alpha 8", {PngColour::GrayAlpha, 8}, grayAlpha, seenGrayAlpha},
        {"gray alpha 16", {PngColour::GrayAlpha, 16}, grayAlpha, seenGrayAlpha},
        {"rgb 8", {PngColour::Rgb, 8}, rgb, {}},
        {"rgb 16", {PngColour::Rgb, 16}, rgb, {}},
        {"rgb keyed", {PngColour::Rgb, 8, false, true}, rgb, keyedRgb},
        {"rgba 8", {PngColour::Rgba, 8}, translucent, seenTranslucent},
        {"rgba 16", {PngColour::Rgba, 16}, translucent, seenTranslucent},
        {"palette 1", {PngColour::Palette, 1}, {Qt::red, Qt::blue, Qt::blue, Qt::red}, {}},
        {"palette 2", {PngColour::Palette, 2}, rgb, {}},
        {"palette 4", {PngColour::Palette, 4}, rgb, {}},
        {"palette 8", {PngColour::Palette, 8}, rgb, {}},
        {"palette with alpha", {PngColour::Palette, 8, false, true}, translucent, seenTranslucent},
        {"interlaced gray 1",
         {PngColour::Gray, 1, true},
         {gray(0), gray(255), gray(255), gray(0)},
         {}},
        {"interlaced rgb 16", {PngColour::Rgb, 16, true}, rgb, {}},
        {"interlaced rgba 8", {PngColour::Rgba, 8, true}, translucent, seenTranslucent},
        {"interlaced palette with alpha",
         {PngColour::Palette, 4, true, true},
         translucent,
         seenTranslucent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = fixtures::pngOf(fixtures::quadrants({48, 32}, c.colours), c.kind);
        // The empty size asks for the whole picture. The images come back in the order of the
        // sizes, which the indexed checks below rely on.
        const decoder::Decoded decoded = decodeBytes(png, {QSize(), QSize(24, 24), QSize(7, 7)});
        EXPECT_EQ(decoded.fullSize, QSize(48, 32));
        const std::vector<QColor>& seen = c.seen.empty() ? c.colours : c.seen;
        for (const QImage& image : decoded.images) {
            // A gray, RGB or palette case counts as having alpha exactly when its expected colours
            // differ from those written. A new keyed or translucent palette case must therefore
            // fill in `seen`, or it would be expected as RGB32.
            const bool alpha = seen != c.colours || c.kind.colour == PngColour::Rgba ||
                               c.kind.colour == PngColour::GrayAlpha;
            EXPECT_EQ(image.format(),
                      alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            // Premultiplied and back: an alpha of 60 leaves colours two steps
            // off.
            EXPECT_TRUE(hasQuadrants(image, seen, 2));
        }
        // 48x32 fitted into 24x24 is halved to 24x16, keeping its proportions.
        EXPECT_EQ(decoded.images[1].size(), QSize(24, 16));
        // 4.67 high: to the nearest pixel, as the show paints it.
        EXPECT_EQ(decoded.images[2].size(), QSize(7, 5));
    }
}

TEST_F(Png, AnExifOrientationAheadOfTheImageTurnsItUpright) {
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::white};
    // Orientation 3 is a half turn and keeps width and height; 6 and 8 are quarter turns and swap
    // them.
    for (const int orientation : {3, 6, 8}) {
        PngKind kind;
        kind.exifOrientation = orientation;
        const QByteArray png = fixtures::pngOf(fixtures::quadrants({60, 40}, colours), kind);
        const decoder::Decoded decoded = decodeBytes(png, {QSize(), QSize(20, 20)});
        const QSize upright = orientation == 3 ? QSize(60, 40) : QSize(40, 60);
        EXPECT_EQ(decoded.fullSize, upright) << orientation;
        // The box applies to the upright picture: 60x40 into 20x20 gives 20x13.3, so 20x13, and a
        // quarter turn gives 13x20.
        EXPECT_EQ(decoded.images.at(1).size(), orientation == 3 ? QSize(20, 13) : QSize(13, 20));
        for (const QImage& image : decoded.images) {
            // The expected colours are turned along with the picture. They are opaque, so
            // premultiplying rounds nothing and no difference is allowed.
            EXPECT_TRUE(hasQuadrants(image, turned(colours, orientation), 0)) << orientation;
        }
    }
}

}  // namespace
