#include "toolkit/Control.h"

#include <cmath>

#include "Error.h"
#include "toolkit/App.h"

namespace toolkit {

int twipsToPixels(float twips) { return static_cast<int>(std::lround(twips / twipsPerPixel())); }

float pixelsToTwips(int pixels) { return static_cast<float>(pixels * twipsPerPixel()); }

void Control::Move(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    place();
}

void Control::setLeft(float twips) {
    left_ = twips;
    place();
}

void Control::setTop(float twips) {
    top_ = twips;
    place();
}

void Control::place() {
    widget_->setGeometry(twipsToPixels(left_), twipsToPixels(top_), twipsToPixels(width_),
                         twipsToPixels(height_));
}

void Control::setVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
    if (!visible) passFocusOn();
}

void Control::passFocusOn() {
    // A hidden control takes no focus: when it, or a control inside it, had
    // it, the focus goes on to the next control in the tab order that can
    // take it, or to the form.
    QWidget* top = widget_->window();
    QWidget* focus = top->focusWidget();
    if (focus == nullptr || (focus != widget_ && !widget_->isAncestorOf(focus))) return;
    for (QWidget* w = focus->nextInFocusChain(); w != focus; w = w->nextInFocusChain()) {
        if (w->window() == top && w->isVisibleTo(top) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void Control::SetFocus() {
    if (!widget_->isVisible() || !widget_->isEnabled() || !widget_->window()->isVisible()) {
        throw platform::Error(platform::err::InvalidArgument, "Invalid procedure call or argument");
    }
    widget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace toolkit
