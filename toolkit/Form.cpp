#include "toolkit/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "platform/Error.h"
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

Form::Form(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    resizeCanvas(size());
}

Form::~Form() = default;

float Form::FormWidth() const { return pixelsToTwips(width()); }
float Form::FormHeight() const { return pixelsToTwips(height()); }

void Form::resizeCanvas(QSize size) {
    const qreal ratio = devicePixelRatioF();
    QImage next(size * ratio, QImage::Format_RGB32);
    next.setDevicePixelRatio(ratio);
    next.fill(Qt::black);
    if (!canvas_.isNull()) {
        QPainter p(&next);
        p.drawImage(QPointF(0, 0), canvas_);
    }
    canvas_ = std::move(next);
}

void Form::ensureCanvas() {
    if (canvas_.deviceIndependentSize().toSize() != size()) resizeCanvas(size());
}

const QImage& Form::canvas() {
    ensureCanvas();
    return canvas_;
}

void Form::Cls() {
    ensureCanvas();
    canvas_.fill(Qt::black);
    update();
}

void Form::PaintPicture(const Picture& picture, float x, float y, float w, float h) {
    if (picture.isNull()) throw platform::Error(platform::err::InvalidPicture, "Invalid picture");
    ensureCanvas();
    const double tpp = twipsPerPixel();
    const QRectF target(x / tpp, y / tpp, w / tpp, h / tpp);
    QPainter p(&canvas_);
    const QImage& pixels = picture.pixels();
    const QSize whole(static_cast<int>(std::lround(target.width())),
                      static_cast<int>(std::lround(target.height())));
    if (whole == pixels.size() / pixels.devicePixelRatio()) {
        // Decoded at the painted size already: no second resampling.
        p.drawImage(QPointF(std::round(target.left()), std::round(target.top())), pixels);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, pixels);
    }
    p.end();
    update();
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

void Form::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPointF(0, 0), canvas_);
}

void Form::resizeEvent(QResizeEvent* event) {
    resizeCanvas(event->size());
    QWidget::resizeEvent(event);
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
}

void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    Unload();
}

}  // namespace toolkit
