#include "toolkit/Control.h"

#include <cmath>

#include "platform/Error.h"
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
    // Hiding the control that has the focus sends the focus on in Qt; here a
    // hidden control simply stops taking it.
    widget_->setVisible(visible);
}

void Control::SetFocus() {
    if (!widget_->isVisible() || !widget_->isEnabled() || !widget_->window()->isVisible()) {
        throw platform::Error(platform::err::InvalidArgument, "Invalid procedure call or argument");
    }
    widget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace toolkit
