#include "desktop/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kova {
namespace {
// Drawn on a 64-unit grid and scaled, so every size has the same shape.
void drawScreen(QPainter& p) {
    // The monitor: a dark rounded frame on a small stand.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 64, 72));
    p.drawRoundedRect(QRectF(26, 50, 12, 6), 1, 1);
    p.drawRoundedRect(QRectF(18, 55, 28, 5), 2, 2);
    p.setBrush(QColor(32, 34, 40));
    p.drawRoundedRect(QRectF(2, 6, 60, 46), 5, 5);

    // The picture on it: sky, sun and two hills, clipped to the glass.
    const QRectF glass(6, 10, 52, 38);
    QPainterPath clip;
    clip.addRoundedRect(glass, 2, 2);
    p.save();
    p.setClipPath(clip);
    QLinearGradient sky(glass.topLeft(), glass.bottomLeft());
    sky.setColorAt(0, QColor(40, 110, 200));
    sky.setColorAt(1, QColor(150, 200, 240));
    p.fillRect(glass, sky);
    p.setBrush(QColor(255, 214, 80));
    p.drawEllipse(QPointF(44, 21), 6, 6);
    QPainterPath far;
    far.moveTo(6, 48);
    far.cubicTo(18, 26, 30, 30, 40, 40);
    far.lineTo(58, 48);
    p.setBrush(QColor(70, 140, 80));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(6, 48);
    near.cubicTo(26, 36, 44, 32, 58, 38);
    near.lineTo(58, 48);
    p.setBrush(QColor(40, 100, 55));
    p.drawPath(near);
    p.restore();
}

void drawSlider(QPainter& p) {
    // A white bar with a knob across the lower half of the picture.
    p.setPen(QPen(QColor(255, 255, 255), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 40), QPointF(52, 40));
    p.setPen(QPen(QColor(32, 34, 40), 2));
    p.setBrush(QColor(240, 90, 60));
    p.drawEllipse(QPointF(24, 40), 5.5, 5.5);
}

template <typename Draw>
QImage draw(int size, Draw&& extra) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    drawScreen(p);
    extra(p);
    return image;
}

template <typename Draw, typename Sizes>
QIcon icon(Draw&& drawAt, const Sizes& sizes) {
    QIcon result;
    for (int size : sizes) result.addPixmap(QPixmap::fromImage(drawAt(size)));
    return result;
}
}  // namespace

QImage drawSaverIcon(int size) {
    return draw(size, [](QPainter&) {});
}

QImage drawOptionsIcon(int size) { return draw(size, drawSlider); }

QIcon saverIcon() { return icon(drawSaverIcon, SaverWindowIconSizes); }

QIcon optionsIcon() { return icon(drawOptionsIcon, IconSizes); }

}  // namespace kova
