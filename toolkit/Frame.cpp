#include "toolkit/Frame.h"

#include <QEvent>

namespace toolkit {

Frame::Frame(QWidget* container, const std::string& caption)
    : QObject(), Control(new QGroupBox(container)), caption_(QString::fromStdString(caption)) {
    // Mouse events over the frame and its controls are theirs, never the
    // container's.
    widget()->setAttribute(Qt::WA_NoMousePropagation);
    widget()->setAutoFillBackground(true);
    // A caption is laid out in the fonts: given to the frame as it first
    // shows.
    widget()->installEventFilter(this);
}

bool Frame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::Show && !caption_.isNull()) {
        static_cast<QGroupBox*>(widget())->setTitle(caption_);
        caption_ = QString();
    }
    return false;
}

}  // namespace toolkit
