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
    // The Click event: a click, or Space, Return or Enter while the button
    // has the focus. Neither Return nor Enter elsewhere presses it.
    std::function<void()> onClick;
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace toolkit
