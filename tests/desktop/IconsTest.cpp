// The scalable icons the theme gets are the icons the code draws: rendered
// at the theme's sizes they show what the window icons and the PNG files
// show, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>

#include "desktop/Icons.h"

namespace {

struct Icon {
    const char* name;
    const char* file;
    QImage (*draw)(int size);
};

// How many pixels differ by more than `tolerance` in any channel, alpha
// included.
int differing(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > tolerance) ++count;
        }
    }
    return count;
}

class ScalableIcon : public ::testing::TestWithParam<Icon> {};

TEST_P(ScalableIcon, RendersAsTheDrawnIconAtEverySize) {
    QSvgRenderer svg(QStringLiteral(KOVA_SOURCE_DIR "/desktop/") + GetParam().file);
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 64, 64));
    for (int size : {16, 48, 256}) {
        QImage rendered(size, size, QImage::Format_ARGB32);
        rendered.fill(Qt::transparent);
        QPainter p(&rendered);
        svg.render(&p);
        p.end();
        const QImage drawn = GetParam().draw(size).convertToFormat(QImage::Format_ARGB32);
        // Edges are smoothed a little differently; shapes and colours are not.
        EXPECT_LT(differing(rendered, drawn, 48), size * size / 100) << size << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, ScalableIcon,
                         ::testing::Values(Icon{"Saver", "kova.svg", kova::drawSaverIcon},
                                           Icon{"Options", "kova-options.svg",
                                                kova::drawOptionsIcon}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
