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
    pixels_ = picture.isNull() ? QImage() : picture.pixels();
    fullSize_ = picture.fullSize();
    update();
}

void MonitorMirror::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (pixels_.isNull()) return;
    QRect target(QPoint(), toolkit::fitDown(fullSize_, size()));
    target.moveCenter(rect().center());
    const QSize logical = pixels_.size() / pixels_.devicePixelRatio();
    if (logical == target.size()) {
        p.drawImage(target.topLeft(), pixels_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, pixels_);
    }
}

}  // namespace saver
