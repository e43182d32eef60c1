// A push button.
#pragma once

#include <QPushButton>
#include <functional>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class CommandButton : public QObject, public Control {
    Q_OBJECT
  public:
    CommandButton(QWidget* container, const std::string& caption);
    // The Click event: a click, or Space while the button has the focus.
    std::function<void()> onClick;
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

}  // namespace toolkit
