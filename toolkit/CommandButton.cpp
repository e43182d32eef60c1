#include "toolkit/CommandButton.h"

#include "toolkit/Step.h"

namespace toolkit {

CommandButton::CommandButton(QWidget* container, const std::string& caption)
    : Control(new QPushButton(QString::fromStdString(caption), container)) {
    // Neither the default nor the cancel button: Enter elsewhere presses nothing.
    button()->setAutoDefault(false);
    button()->setDefault(false);
    connect(button(), &QPushButton::clicked, this, [this] {
        if (onClick) Dispatch(onClick);
    });
}

}  // namespace toolkit
