// A text label.
#pragma once

#include <QLabel>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

// Wraps a QLabel as a Control, its caption converted from UTF-8 and `container` as its Qt parent.
class Label : public Control {
  public:
    Label(QWidget* container, const std::string& caption)
        : Control(new QLabel(QString::fromStdString(caption), container)) {}
};

}  // namespace toolkit
