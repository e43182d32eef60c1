#include "toolkit/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Error.h"
#include "PictureFit.h"
#include "Secrets.h"
#include "ServerCanvas.h"
#include "toolkit/App.h"
#include "toolkit/Control.h"
#include "toolkit/Step.h"

namespace toolkit {

std::int16_t keyAsciiOf(const QKeyEvent& event) {
    // Some platforms give these keys no text; they still produce a character.
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        default:
            break;
    }
    const QString text = event.text();
    if (text.isEmpty()) return 0;
    const char16_t code = text.at(0).unicode();
    // Delete gives a character in X11's key map, but produces none here.
    if (code == 127) return 0;
    return static_cast<std::int16_t>(code);
}

void overwriteText(const QString& text) {
    if (text.isEmpty() || !text.data_ptr().isMutable()) return;
    platform::wipe(const_cast<QChar*>(text.constData()),
                   static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

Form::Form(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

Form::~Form() = default;

float Form::FormWidth() const { return pixelsToTwips(width()); }
float Form::FormHeight() const { return pixelsToTwips(height()); }

void Form::drawLayers(QPainter& painter) const {
    for (const Layer& layer : layers_) {
        if (layer.pixels.isNull()) continue;
        painter.save();
        painter.setClipRect(layer.clip, Qt::IntersectClip);
        if (layer.exact) {
            // One picture pixel to each pixel of the screen.
            painter.drawImage(layer.target, layer.pixels);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(layer.target, layer.pixels);
        }
        painter.restore();
    }
}

QImage Form::canvas() const {
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    if (picturesHidden_) return image;
    QPainter p(&image);
    drawLayers(p);
    return image;
}

void Form::Cls() {
    layers_.clear();
    update();
    scheduleServerDraw();
}

void Form::drawOnServer() {
    if (server_) return;
    auto canvas = std::make_unique<platform::ServerCanvas>(this, [this] { drawLayersOnServer(); });
    if (!canvas->available()) return;
    server_ = std::move(canvas);
    // What the server covers, the form does not paint.
    setAttribute(Qt::WA_NoSystemBackground);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setAttribute(Qt::WA_NativeWindow);
    }
    server_->update();
}

void Form::setTransition(std::chrono::milliseconds time) {
    if (server_) server_->setFade(time);
}

void Form::setPicturesHidden(bool hidden) {
    picturesHidden_ = hidden;
    if (server_) server_->setHidden(hidden);
    update();
}

void Form::scheduleServerDraw() {
    if (server_) server_->update();
}

void Form::drawOnServerNow() {
    if (server_) server_->drawNow();
}

bool Form::serverHolds(const Picture& picture) const {
    return server_ && !picture.isNull() && server_->holds(picture.imageKey(0));
}

void Form::drawLayersOnServer() {
    // Asked for again once the X window is made.
    if (!testAttribute(Qt::WA_WState_Created)) return;
    std::vector<Layer*> shown;
    QRectF area;
    for (Layer& layer : layers_) {
        if (layer.visible().isEmpty()) continue;
        shown.push_back(&layer);
        area |= layer.visible();
    }
    if (shown.empty()) {
        server_->clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const auto device = [ratio](const QRectF& r) {
        return QRect(QPoint(static_cast<int>(std::lround(r.left() * ratio)),
                            static_cast<int>(std::lround(r.top() * ratio))),
                     QPoint(static_cast<int>(std::lround(r.right() * ratio)) - 1,
                            static_cast<int>(std::lround(r.bottom() * ratio)) - 1));
    };
    Layer& top = *shown.back();
    if (shown.size() == 1 && top.exact) {
        // The decoded pixels as they are, straight to the server, which
        // keeps its own copy of them from then on.
        const QRect target = device(top.target);
        const QRect visible = device(top.visible()) & target;
        if (server_->show(top.pixels, top.key, visible.translated(-target.topLeft()),
                          visible.topLeft())) {
            top.pixels = QImage();
        }
        return;
    }
    if (std::any_of(shown.begin(), shown.end(),
                    [](const Layer* l) { return l->pixels.isNull(); })) {
        // Pixels let go of: what the server shows stays, in the middle of
        // where it goes now, until the picture is painted again.
        const QRect target = device(top.target);
        const QRect part(QPoint(), top.size.boundedTo(target.size()));
        QRect at(QPoint(), part.size());
        at.moveCenter(target.center());
        if (!server_->show(QImage(), top.key, part, at.topLeft())) server_->clear();
        return;
    }
    // Scaled, or several over each other: drawn here once, then sent.
    const QRect part = device(area);
    QImage drawn(part.size(), QImage::Format_RGB32);
    drawn.fill(Qt::black);
    drawn.setDevicePixelRatio(ratio);
    {
        QPainter p(&drawn);
        p.translate(-QPointF(part.topLeft()) / ratio);
        drawLayers(p);
    }
    server_->show(drawn, drawn.rect(), part.topLeft());
}

void Form::PaintPicture(const Picture& picture, float x, float y, float w, float h) {
    if (picture.isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    const double tpp = twipsPerPixel();
    Layer layer{picture.pixels(),
                picture.imageKey(0),
                picture.imageSize(0),
                QRectF(x / tpp, y / tpp, w / tpp, h / tpp),
                rect(),
                false};
    // The screen's own pixels: on a HiDPI screen more than the logical ones.
    const qreal ratio = devicePixelRatioF();
    const platform::DeviceRect device = platform::toDevice({x, y, w, h}, tpp, ratio);
    if (QSize(device.width, device.height) == layer.size) {
        // Decoded at the painted size already: no second resampling.
        layer.exact = true;
        layer.target = QRectF(QPointF(device.x, device.y) / ratio, QSizeF(layer.size) / ratio);
    }
    const QRectF shown = layer.visible();
    if (shown.isEmpty()) return;
    // What an opaque picture covers entirely will never show again; dropping
    // it keeps the list short when nothing clears the form between paints.
    if (!picture.pixels().hasAlphaChannel()) {
        std::erase_if(layers_, [&](const Layer& l) { return shown.contains(l.visible()); });
    }
    layers_.push_back(std::move(layer));
    update(shown.toAlignedRect());
    scheduleServerDraw();
}

void Form::Unload() {
    if (unloading_) return;
    unloading_ = true;
    Dispatch([this] { Form_Unload(); });
    hide();
    bool others = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible()) others = true;
    }
    if (!others) End(0);
}

void Form::Start() {
    Dispatch([this] { Form_Load(); });
    ShowForm();
    Dispatch([this] { Form_Activate(); });
}

void Form::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (server_ && server_->attached()) {
        // The server's canvas covers the form; only what shows through its
        // native children is the form's: black under the controls.
        p.fillRect(event->rect() & childrenRect(), Qt::black);
        return;
    }
    p.fillRect(event->rect(), Qt::black);
    if (!picturesHidden_) drawLayers(p);
}

void Form::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    Dispatch([this] { Form_MouseMove(); });
}

void Form::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pressedOnForm_ = true;
}

void Form::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressedOnForm_) return;
    pressedOnForm_ = false;
    if (rect().contains(event->position().toPoint())) Dispatch([this] { Form_Click(); });
}

void Form::keyPressEvent(QKeyEvent* event) {
    // Keys a control let through do not count: the form's KeyPress comes only
    // while the form itself has the focus.
    QWidget* focused = focusWidget();
    if (focused != nullptr && focused != this) {
        event->ignore();
        return;
    }
    event->accept();
    std::int16_t key = keyAsciiOf(*event);
    if (key == 0) return;
    Dispatch([&] { Form_KeyPress(key); });
    // A key typed at a locked screen before its password box has the focus
    // may be part of the password.
    overwriteText(event->text());
}

void Form::keyReleaseEvent(QKeyEvent* event) {
    // The release brings the key's text again.
    overwriteText(event->text());
    event->ignore();
}

void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    Unload();
}

}  // namespace toolkit
