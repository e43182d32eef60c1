#include "saver/MonitorMirror.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ServerCanvas.h"

namespace saver {

MonitorMirror::MonitorMirror(QScreen* monitor) : monitor_(monitor) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // As on the primary monitor, the X server draws the picture where it
    // can: this process holds no monitor's worth of pixels.
    auto canvas = std::make_unique<platform::ServerCanvas>(this, [this] { drawOnServer(); });
    if (canvas->available()) {
        server_ = std::move(canvas);
        setAttribute(Qt::WA_NoSystemBackground);
    }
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
    // The black the primary shows while it changes, and the picture after
    // it, change this monitor once.
    if (server_) server_->update();
}

void MonitorMirror::setTransition(std::chrono::milliseconds time) {
    if (server_) server_->setFade(time);
}

MonitorMirror::~MonitorMirror() = default;

QRect MonitorMirror::target() const {
    QRect target(QPoint(), toolkit::fitDown(fullSize_, size()));
    target.moveCenter(rect().center());
    return target;
}

QSize MonitorMirror::deviceSize(QRect logical) const {
    const qreal ratio = devicePixelRatioF();
    return {qRound(logical.width() * ratio), qRound(logical.height() * ratio)};
}

void MonitorMirror::drawOnServer() {
    // Asked for again once the X window is made.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    if (pixels_.isNull()) {
        server_->clear();
        return;
    }
    const QRect logical = target();
    const QSize device = deviceSize(logical);
    const QPoint at(qRound(logical.x() * devicePixelRatioF()),
                    qRound(logical.y() * devicePixelRatioF()));
    // Exactly the screen's pixels already, or scaled once, smoothly, here.
    const QImage shown = pixels_.size() == device ? pixels_
                                                  : pixels_.scaled(device, Qt::IgnoreAspectRatio,
                                                                   Qt::SmoothTransformation);
    server_->show(shown, shown.rect(), at);
}

void MonitorMirror::paintEvent(QPaintEvent* event) {
    if (server_ && server_->attached()) return;
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (pixels_.isNull()) return;
    const QRect logical = target();
    const QSize device = deviceSize(logical);
    const qreal ratio = devicePixelRatioF();
    // Exactly the screen's pixels already, or scaled once, smoothly.
    if (pixels_.size() != device) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(logical.topLeft(), QSizeF(device) / ratio), pixels_);
}

}  // namespace saver
