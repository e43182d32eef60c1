// A check box with three values: 0 unchecked, 1 checked, 2 grayed.
#pragma once

#include <QCheckBox>
#include <functional>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class CheckBox : public QObject, public Control {
    Q_OBJECT
  public:
    CheckBox(QWidget* container, const std::string& caption);

    int Value() const;
    // Setting a different value raises Click inside the setting. Throws
    // platform::Error(InvalidPropertyValue) for anything but 0, 1 and 2.
    void setValue(int value);

    // Raised when the value changes, by the user or by setting it.
    std::function<void()> onClick;

  private:
    class Box;
    Box* box_;
};

}  // namespace toolkit
