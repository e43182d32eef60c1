#include "saver/MonitorMirror.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "platform/ServerCanvas.h"

namespace saver {

MonitorMirror::MonitorMirror(QScreen* monitor) : monitor_(monitor) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // As on the primary monitor, the X server draws the picture where it
    // can: this process holds no monitor's worth of pixels.
    auto canvas = std::make_unique<platform::ServerCanvas>(this);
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
    drawOnServer();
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
    // Once the event loop runs again: the black the primary shows while it
    // changes, and the picture after it, change this monitor once.
    if (!server_ || serverDrawPending_) return;
    serverDrawPending_ = true;
    QTimer::singleShot(0, this, [this] {
        serverDrawPending_ = false;
        drawOnServerNow();
    });
}

void MonitorMirror::drawOnServerNow() {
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

bool MonitorMirror::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A new X window: the canvas moves into it and shows the picture there.
    if (event->type() == QEvent::WinIdChange && server_) {
        server_->follow();
        drawOnServer();
    }
    return handled;
}

void MonitorMirror::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!server_) return;
    server_->follow();
    // The picture is fitted to the monitor as it is now.
    drawOnServer();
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
