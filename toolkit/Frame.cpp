#include "toolkit/Frame.h"

namespace toolkit {

Frame::Frame(QWidget* container, const std::string& caption)
    : Control(new QGroupBox(QString::fromStdString(caption), container)) {
    // Mouse events over the frame and its controls are theirs, never the
    // container's.
    widget()->setAttribute(Qt::WA_NoMousePropagation);
    widget()->setAutoFillBackground(true);
}

}  // namespace toolkit
