/*
 * Wraps a three-state QCheckBox and maps its states to the values 0, 1 and 2. Clicks and
 * setValue() both end in setCheckState(), whose stateChanged signal is the one way to onClick, so
 * setting the value a box already has raises nothing.
 */
#include "toolkit/CheckBox.h"

#include "Error.h"
#include "toolkit/Step.h"

namespace toolkit {

// A click turns a checked box off and any other on; the grayed state comes
// only from setting the value.
class CheckBox::Box : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void nextCheckState() override {
        // Qt's own three-state cycle would take a click from unchecked to grayed.
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

CheckBox::CheckBox(QWidget* container, const std::string& caption)
    : Control(new Box(QString::fromStdString(caption), container)) {
    box_ = static_cast<Box*>(widget());
    box_->setTristate(true);
    connect(box_, &QCheckBox::stateChanged, this, [this] {
        if (onClick) Dispatch(onClick);
    });
}

int CheckBox::Value() const {
    switch (box_->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

void CheckBox::setValue(int value) {
    // Indexed by value: Qt numbers grayed 1 and checked 2, so a plain cast would swap them.
    static constexpr Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    if (value < 0 || value > 2) {
        throw platform::Error(platform::err::InvalidPropertyValue, "Invalid property value");
    }
    box_->setCheckState(states[value]);
}

}  // namespace toolkit
