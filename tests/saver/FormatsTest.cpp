// The show shows phone photos, WebPs and drawings as it shows any picture,
// and a damaged file of any kind leaves the picture before it on the screen.
#include "PictureFiles.h"
#include "SaverFixture.h"

namespace {

// All four quadrants get the same colour, so whichever pixel is sampled, and however the picture
// is turned, the colour is the same.
QImage plain(QSize size, QColor colour) {
    return fixtures::quadrants(size, {colour, colour, colour, colour});
}

QByteArray half(const QByteArray& bytes) { return bytes.left(bytes.size() / 2); }

class Formats : public SaverFixture {
  protected:
    void add(const std::string& name, const QByteArray& bytes) {
        fixtures::writeFile(pictures() + "/" + name, bytes);
    }
};

TEST_F(Formats, EveryKindIsShownAndADamagedOneLeavesThePictureBefore) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
        "<rect width=\"60\" height=\"40\" fill=\"#ffff00\"/></svg>";
    addPicture("01-red.png", {40, 30}, Qt::red);
    add("02-bad.heic", half(fixtures::heifOf(plain({40, 30}, Qt::green), false)));
    // Stored landscape, turned a quarter by its irot box: shown portrait.
    add("03-green.heic", fixtures::heifOf(plain({40, 30}, Qt::green), false, 6));
    add("04-bad.avif", half(fixtures::heifOf(plain({40, 30}, Qt::white), true)));
    add("05-blue.webp", fixtures::webpOf(plain({40, 30}, Qt::blue), false));
    add("06-bad.webp", half(fixtures::webpOf(plain({40, 30}, Qt::red), false)));
    add("07-yellow.svg", svg);
    add("08-bad.svg", half(svg));
    add("09-bad.jpg", fixtures::jpegOf(plain({40, 30}, Qt::red)).left(300));
    add("10-bad.png", half(fixtures::pngOf(plain({40, 30}, Qt::red), {})));
    add("11-white.avif", fixtures::heifOf(plain({40, 30}, Qt::white), true));
    configureShow("1");
    ASSERT_TRUE(start());
    // The first entry belongs to the second file, as the start already shows 01-red: ten ticks for
    // eleven files. A damaged file repeats the colour before it and still uses up its tick, so
    // yellow stands for four ticks, from 07 to 10.
    const std::vector<QColor> expected = {Qt::red,    Qt::green,  Qt::green,  Qt::blue,
                                          Qt::blue,   Qt::yellow, Qt::yellow, Qt::yellow,
                                          Qt::yellow, Qt::white};
    for (std::size_t tick = 0; tick < expected.size(); ++tick) {
        clock.advance(1000);
        // A tolerance, because lossy encoding can shift a colour slightly.
        EXPECT_TRUE(fixtures::near(middle(), expected[tick], 24))
            << "tick " << tick + 1 << ": " << middle().name().toStdString();
        // The file stored as 40x30 must appear as 30x40, centred on 800x600: (800 - 30) / 2 = 385
        // and (600 - 40) / 2 = 280. Colour alone would not show a missed turn.
        if (tick == 1) {
            EXPECT_EQ(painted(), QRect(385, 280, 30, 40)) << "upright";
        }
        // The drawing's declared 60x40 is used unscaled, which puts its left edge at (800 - 60) /
        // 2 = 370.
        if (tick == 5) {
            EXPECT_EQ(painted(), QRect(370, 280, 60, 40)) << "its own size";
        }
    }
    // Damaged files are passed over without a message box.
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
