// Draws the sample pictures that `scripts/run` shows: a handful of pictures
// of different shapes and sizes and formats, so the show's fitting and
// centring can be seen at a glance.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {
// One row of the table in main. The suffix of `file` also picks the format it is saved in, and the
// hue of `from` tints the hills as well as starting the background.
struct Sample {
    const char* file;
    int width;
    int height;
    QColor from;
    QColor to;
    const char* caption;
};

// Paints from back to front, so the order of the steps matters: background, sun, three hills,
// border, caption. Sun, wave height, border and letters scale with the shorter side, which keeps a
// panorama's from outgrowing its height.
QImage draw(const Sample& s) {
    QImage image(s.width, s.height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, s.width, s.height);
    sky.setColorAt(0, s.from);
    sky.setColorAt(1, s.to);
    p.fillRect(image.rect(), sky);

    // A few soft suns and hills, different for every sample.
    const int unit = std::min(s.width, s.height);
    // The gradient has the centre and radius of the ellipse drawn with it, so the glow reaches
    // full transparency just at the rim and no edge shows.
    QRadialGradient sun(s.width * 0.7, s.height * 0.3, unit * 0.25);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 250, 220, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(s.width * 0.7, s.height * 0.3), unit * 0.25, unit * 0.25);
    for (int i = 0; i < 3; ++i) {
        QPainterPath hill;
        const double base = s.height * (0.65 + 0.1 * i);
        hill.moveTo(0, s.height);
        // The step is at least 1, since a width below 64 would otherwise give 0 and the loop would
        // never end.
        for (int x = 0; x <= s.width; x += std::max(1, s.width / 64)) {
            hill.lineTo(x, base - unit * 0.08 * std::sin(x * (3.0 + i) / s.width + i));
        }
        hill.lineTo(s.width, s.height);
        // Hues lie 40 degrees apart and wrap at 360: a `from` hue of 226 gives 346, 26 and 66. The
        // value falls from 90 to 50, so nearer hills are darker.
        p.setBrush(QColor::fromHsv((s.from.hue() + 40 * i + 120) % 360, 120, 90 - 20 * i));
        p.drawPath(hill);
    }
    // A white border, so the picture's edge is plain against the black.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, std::max(2, unit / 100)));
    p.drawRect(image.rect().adjusted(1, 1, -2, -2));
    p.setPen(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(12, unit / 12));
    p.setFont(font);
    p.drawText(image.rect().adjusted(unit / 20, unit / 20, -unit / 20, -unit / 20),
               Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("%1\n%2 × %3").arg(s.caption).arg(s.width).arg(s.height));
    return image;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIRECTORY\n");
        return 2;
    }
    // Must be set before the QGuiApplication is built, which reads it; the program then needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const Sample samples[] = {
        {"01-landscape.jpg", 2400, 1350, QColor(30, 60, 160), QColor(240, 140, 60), "Landscape"},
        {"02-portrait.png", 900, 1600, QColor(20, 120, 90), QColor(200, 220, 120), "Portrait"},
        {"03-square.jpg", 1500, 1500, QColor(120, 30, 120), QColor(250, 180, 200), "Square"},
        {"04-small.png", 480, 320, QColor(160, 40, 40), QColor(250, 220, 90), "Small"},
        {"05-panorama.jpg", 3200, 900, QColor(10, 30, 80), QColor(90, 200, 230), "Panorama"},
    };
    for (const Sample& s : samples) {
        // With no format given, Qt goes by the file name's suffix. The first failure ends the run,
        // and pictures already written stay.
        if (!draw(s).save(dir + '/' + s.file, nullptr, 90)) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", s.file);
            return 1;
        }
    }
    return 0;
}
