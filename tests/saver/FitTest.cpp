#include <cctype>
#include <string_view>

#include "SaverFixture.h"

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
    screen = c.screen;
    addPicture("p.png", c.picture, Qt::white);
    configureShow();
    ASSERT_TRUE(start());
    const QRect got = painted();
    // Within a pixel of the expected place: the sizes go through twips and
    // single-precision arithmetic.
    EXPECT_NEAR(got.left(), c.expected.left(), 1) << c.what;
    EXPECT_NEAR(got.top(), c.expected.top(), 1) << c.what;
    EXPECT_NEAR(got.right(), c.expected.right(), 1) << c.what;
    EXPECT_NEAR(got.bottom(), c.expected.bottom(), 1) << c.what;
    EXPECT_TRUE(QRect(QPoint(0, 0), c.screen).contains(got)) << c.what << ": nothing is cut off";
}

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
        FitCase{"tall screen, landscape", {600, 1000}, {1200, 400}, {0, 400, 600, 200}}),
    // Each case named by its words: "small_picture_painted_as_it_is".
    [](const auto& param) {
        std::string name;
        for (const char c : std::string_view(param.param.what)) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            } else if (!name.empty() && name.back() != '_') {
                name += '_';
            }
        }
        return name;
    });

}  // namespace
