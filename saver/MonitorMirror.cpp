#include "saver/MonitorMirror.h"

#include <QPaintEvent>
#include <QPainter>

namespace saver {

MonitorMirror::MonitorMirror(QScreen* monitor) : monitor_(monitor) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Input over this monitor goes to the saver's own window, as if the
    // pointer were there.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowTransparentForInput | Qt::Tool);
    setCursor(Qt::BlankCursor);
}

void MonitorMirror::showPicture(const toolkit::Picture& picture) {
    fullSize_ = picture.fullSize();
    // Of the sizes the picture was decoded to, the smallest that still
    // gives this monitor a picture pixel for each of its own; else the
    // largest there is.
    const QSize wanted = toolkit::fitDown(fullSize_, size() * devicePixelRatioF());
    const auto enough = [&](const QImage& image) {
        return image.width() >= wanted.width() && image.height() >= wanted.height();
    };
    const QImage* best = nullptr;
    for (const QImage& image : picture.images()) {
        if (best == nullptr) {
            best = &image;
        } else if (enough(image)) {
            if (!enough(*best) || image.width() < best->width()) best = &image;
        } else if (!enough(*best) && image.width() > best->width()) {
            best = &image;
        }
    }
    pixels_ = best ? *best : QImage();
    update();
}

void MonitorMirror::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (pixels_.isNull()) return;
    QRect target(QPoint(), toolkit::fitDown(fullSize_, size()));
    target.moveCenter(rect().center());
    const qreal ratio = devicePixelRatioF();
    const QSize device(qRound(target.width() * ratio), qRound(target.height() * ratio));
    // Exactly the screen's pixels already, or scaled once, smoothly.
    if (pixels_.size() != device) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(target.topLeft(), QSizeF(device) / ratio), pixels_);
}

}  // namespace saver
