#include "toolkit/CommandButton.h"

#include <QKeyEvent>

#include "toolkit/Step.h"

namespace toolkit {

CommandButton::CommandButton(QWidget* container, const std::string& caption)
    : Control(new QPushButton(QString::fromStdString(caption), container)) {
    // Neither the default nor the cancel button: Enter elsewhere presses nothing.
    button()->setAutoDefault(false);
    button()->setDefault(false);
    button()->installEventFilter(this);
    connect(button(), &QPushButton::clicked, this, [this] {
        if (onClick) Dispatch(onClick);
    });
}

bool CommandButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button() || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Qt's button presses only a default button on Enter; a focused command
    // button is pressed by it as by Space, once for a key held down.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (!key->isAutoRepeat() && button()->isEnabled()) button()->click();
    return true;
}

}  // namespace toolkit
