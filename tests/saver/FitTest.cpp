/*
 * Checks where the saver paints a picture on the screen, and that the decoded pixels reach the
 * canvas unchanged. The first part starts a show for each pair of screen and picture sizes and
 * compares the painted rectangle with a fixed one. The second part replaces the toolkit's decoder
 * with one that draws checkerboards at the size decoder::fitted gives, then rewrites a single file
 * with 150 sizes in turn and looks at the canvas after each tick. In both, the pictures and
 * settings have to be in place before start(), and painted() is read after it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "SaverFixture.h"
#include "decoder/Light.h"
#include "toolkit/PictureDecoder.h"

namespace {

struct FitCase {
    const char* what;
    QSize screen;
    QSize picture;
    QRect expected;  // where the picture lands, in pixels
};

class Fit : public SaverFixture, public ::testing::WithParamInterface<FitCase> {};

TEST_P(Fit, PicturesAreScaledDownToFitAndCentred) {
    const FitCase& c = GetParam();
    // The fixture's screen size has to be set before start(), which opens the show on it.
    screen = c.screen;
    addPicture("p.png", c.picture, Qt::white);
    configureShow();
    ASSERT_TRUE(start());
    const QRect got = painted();
    // To the pixel: the sizes go through twips and single-precision
    // arithmetic, and each side is rounded to the nearest pixel.
    const auto text = [](QRect r) {
        // Compared as text so that a failure prints the position and size, as in "325,0 150x600".
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    EXPECT_EQ(text(got), text(c.expected)) << c.what;
    // Guards the table as well: an expected rectangle that reaches past the screen fails here even
    // if the painting agrees with it.
    EXPECT_TRUE(QRect(QPoint(0, 0), c.screen).contains(got)) << c.what << ": nothing is cut off";
}

// The smaller of the two side ratios decides, and it is never above 1. A 300x1200 picture on
// 800x600 is halved to 150x600 and starts at (800 - 150) / 2 = 325. An odd remainder puts the
// extra pixel on the right: 1621 on 1920 leaves 299, so the picture starts at 149.
INSTANTIATE_TEST_SUITE_P(
    Screens, Fit,
    ::testing::Values(
        FitCase{"small picture, painted as it is", {800, 600}, {200, 100}, {300, 250, 200, 100}},
        FitCase{"portrait taller than the screen", {800, 600}, {300, 1200}, {325, 0, 150, 600}},
        FitCase{"landscape wider than the screen", {800, 600}, {1600, 600}, {0, 150, 800, 300}},
        FitCase{"landscape taller, not wider", {1600, 600}, {1200, 1000}, {440, 0, 720, 600}},
        FitCase{"square larger than the screen", {800, 600}, {1000, 1000}, {100, 0, 600, 600}},
        FitCase{
            "tall screen, portrait still too wide", {600, 1000}, {900, 1200}, {0, 100, 600, 800}},
        FitCase{"tall screen, landscape", {600, 1000}, {1200, 400}, {0, 400, 600, 200}},
        // Sides that round either way: 607.5 (halves go up), 1619.53 and
        // 1621.4 wide.
        FitCase{"a phones portrait 607_5 wide", {1920, 1080}, {1080, 1920}, {656, 0, 608, 1080}},
        FitCase{"1732 by 1155 1619_53 wide", {1920, 1080}, {1732, 1155}, {150, 0, 1620, 1080}},
        FitCase{"1734 by 1155 1621_4 wide", {1920, 1080}, {1734, 1155}, {149, 0, 1621, 1080}}),
    // Each case named by its words: "small_picture_painted_as_it_is".
    [](const auto& param) {
        std::string name;
        // GoogleTest takes only letters, digits and underscores in a name, so a run of other
        // characters becomes one underscore and a leading run is dropped. ", " in the first case
        // therefore gives a single "_".
        for (const char c : std::string_view(param.param.what)) {
            // The cast matters because isalnum is undefined for a negative char.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            } else if (!name.empty() && name.back() != '_') {
                name += '_';
            }
        }
        return name;
    });

}  // namespace

namespace {

// Pictures of the size a file names ("W H"), decoded as the decoders fit
// them, each a checkerboard of single pixels that any scaling would blur.
class CheckerDecoder : public toolkit::PictureDecoder {
  public:
    // Gives one image for each box, in the order of the boxes, while the picture itself reports
    // the full size read from the file. A file without two numbers gives no picture.
    std::optional<toolkit::DecodedPicture> decode(
        int fd, const std::vector<platform::FitScreen>& boxes) override {
        char text[32] = {};
        int w = 0, h = 0;
        // Reads at most 31 bytes, so the last of the 32 zeros stays as the end that sscanf needs.
        if (read(fd, text, sizeof text - 1) <= 0 || std::sscanf(text, "%d %d", &w, &h) != 2)
            return std::nullopt;
        toolkit::DecodedPicture picture{{w, h}, {}};
        for (const platform::FitScreen& box : boxes) {
            const decoder::Size fitted = decoder::fitted({w, h}, box);
            QImage image(fitted.width, fitted.height, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(200, 0, 0);
            }
            picture.images.push_back(image);
        }
        return picture;
    }
};

class PaintedAsDecoded : public SaverFixture {
  protected:
    void SetUp() override {
        SaverFixture::SetUp();
        // The toolkit is given a pointer to the fixture's own member, before the test starts a
        // show.
        toolkit::setPictureDecoder(&checker);
    }
    CheckerDecoder checker;
};

// Whatever its size, the show paints a picture where and at the size it was
// decoded for: it is never scaled a second time.
TEST_F(PaintedAsDecoded, EveryPictureIsPaintedPixelForPixelWhateverItsSize) {
    std::vector<QSize> sizes = {{1080, 1920}, {1732, 1155}, {1734, 1155}, {801, 600},
                                {3, 5000},    {5000, 3},    {1215, 1079}, {607, 1079}};
    // A xorshift generator with a fixed seed, so a failing size comes back on the next run. The
    // state must not be 0, from which it would never move; the results lie between 1 and 4000.
    std::uint32_t state = 2463534242u;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % 4000) + 1;
    };
    while (sizes.size() < 150) sizes.emplace_back(next(), next());
    const std::string file = pictures() + "/1.pic";
    addFile("1.pic", "1 1");
    configureShow("1");
    ASSERT_TRUE(start());
    int seconds = 1000;
    for (const QSize size : sizes) {
        // The same path is rewritten each time, so the show has to notice the change by itself and
        // must not go on painting the image it had.
        addFile("1.pic", std::to_string(size.width()) + " " + std::to_string(size.height()));
        // Another file at every tick, however fast they come.
        const timespec times[2] = {{++seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        clock.advance(1000);
        // The expected size comes from the function the decoder used, for the same 800x600 screen.
        // What is tested is therefore the painting against the decoding, not the arithmetic of the
        // fit.
        const decoder::Size fitted =
            decoder::fitted({size.width(), size.height()}, platform::FitScreen{800, 600, 15, 1});
        const QRect shown = painted();
        ASSERT_EQ(shown.size(), QSize(fitted.width, fitted.height))
            << size.width() << "x" << size.height();
        const QImage c = form->canvas();
        int blurred = 0;
        for (int x = shown.left(); x <= shown.right(); ++x) {
            // One row through the middle is enough to see scaling or a shift by one pixel, as
            // neighbours always differ in colour.
            const int y = shown.top() + (shown.height() - 1) / 2;
            // The pattern starts at the picture's own corner, so the parity is counted from there
            // and not from the canvas's.
            const QRgb expected =
                (x - shown.left() + y - shown.top()) % 2 ? qRgb(255, 255, 255) : qRgb(200, 0, 0);
            // The mask leaves out the alpha byte; only the colours count.
            if ((c.pixel(x, y) & 0xffffff) != (expected & 0xffffff)) ++blurred;
        }
        ASSERT_EQ(blurred, 0) << size.width() << "x" << size.height() << " shown " << shown.width()
                              << "x" << shown.height();
    }
}

}  // namespace
