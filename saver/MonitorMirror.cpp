#include "saver/MonitorMirror.h"

#include <QPaintEvent>
#include <QPainter>
#include <optional>

#include "ServerCanvas.h"
#include "toolkit/App.h"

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

MonitorMirror::~MonitorMirror() = default;

platform::FitScreen MonitorMirror::boxOf(const QScreen* monitor) {
    return {monitor->size().width(), monitor->size().height(), toolkit::twipsPerPixel(),
            monitor->devicePixelRatio()};
}

void MonitorMirror::showPicture(const toolkit::Picture& picture) {
    pixels_ = QImage();
    key_ = 0;
    size_ = QSize();
    exact_ = false;
    if (!picture.isNull() && monitor_) {
        const QSize full = picture.fullSize();
        place_ = platform::fitPicture(full.width(), full.height(), boxOf(monitor_));
        const QSize wanted(place_.width, place_.height);
        // The image decoded for this monitor; else, of those there are, the
        // smallest that still gives it a picture pixel for each of its own,
        // or the largest, scaled here.
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < picture.imageCount(); ++i) {
            const QSize size = picture.imageSize(i);
            if (size == wanted) {
                best = i;
                exact_ = true;
                break;
            }
            if (picture.images().size() <= i) continue;
            const auto enough = [&](QSize s) {
                return s.width() >= wanted.width() && s.height() >= wanted.height();
            };
            const QSize was = best ? picture.imageSize(*best) : QSize();
            if (!best || (enough(size) && (!enough(was) || size.width() < was.width())) ||
                (!enough(was) && size.width() > was.width())) {
                best = i;
            }
        }
        if (best) {
            if (*best < picture.images().size()) pixels_ = picture.images()[*best];
            key_ = picture.imageKey(*best);
            size_ = picture.imageSize(*best);
        }
    }
    update();
    // The black the primary shows while it changes, and the picture after
    // it, change this monitor once.
    if (server_) server_->update();
}

void MonitorMirror::drawNow() {
    if (server_) server_->drawNow();
}

void MonitorMirror::setTransition(std::chrono::milliseconds time) {
    if (server_) server_->setFade(time);
}

void MonitorMirror::setPicturesHidden(bool hidden) {
    hidden_ = hidden;
    if (server_) server_->setHidden(hidden);
    update();
}

bool MonitorMirror::serverHolds() const { return key_ == 0 || (server_ && server_->holds(key_)); }

void MonitorMirror::drawOnServer() {
    // Asked for again once the X window is made.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    if (key_ == 0) {
        server_->clear();
        return;
    }
    if (exact_) {
        // As it was decoded for this monitor; the server keeps it from here.
        if (server_->show(pixels_, key_, QRect(QPoint(), size_), QPoint(place_.x, place_.y)))
            pixels_ = QImage();
        return;
    }
    if (pixels_.isNull()) {
        server_->clear();
        return;
    }
    // Decoded for another monitor only: scaled once, smoothly, here.
    const QImage shown = pixels_.scaled(QSize(place_.width, place_.height), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    server_->show(shown, shown.rect(), QPoint(place_.x, place_.y));
}

void MonitorMirror::paintEvent(QPaintEvent* event) {
    if (server_ && server_->attached()) return;
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (pixels_.isNull() || hidden_) return;
    const qreal ratio = devicePixelRatioF();
    // Exactly the screen's pixels already, or scaled once, smoothly.
    if (!exact_) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRectF(QPointF(place_.x, place_.y) / ratio, QSizeF(place_.width, place_.height) / ratio),
        pixels_);
}

}  // namespace saver
