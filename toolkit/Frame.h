// A frame with a caption that holds other controls.
#pragma once

#include <QGroupBox>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class Frame : public Control {
  public:
    Frame(QWidget* container, const std::string& caption);
    // The container for the controls inside the frame.
    QWidget* inside() const { return widget(); }
};

}  // namespace toolkit
