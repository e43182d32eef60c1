#include "toolkit/TextBox.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "toolkit/Form.h"
#include "toolkit/Step.h"

namespace toolkit {

TextBox::TextBox(QWidget* container) : Control(new QLineEdit(container)) {
    edit_ = static_cast<QLineEdit*>(widget());
    edit_->installEventFilter(this);
    edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (onChange) Dispatch(onChange);
    });
}

std::string TextBox::Text() const { return edit_->text().toStdString(); }

void TextBox::setText(const std::string& text) {
    const QString next = QString::fromStdString(text);
    if (next != edit_->text()) edit_->setText(next);
    edit_->setCursorPosition(0);
}

void TextBox::setMaxLength(int length) {
    maxLength_ = length;
    // QLineEdit's limit covers typing and pasting alike.
    edit_->setMaxLength(length > 0 ? length : 32767);
}

void TextBox::setPasswordChar(char c) {
    if (c == '\0') {
        edit_->setEchoMode(QLineEdit::Normal);
        edit_->setStyleSheet({});
        return;
    }
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                             .arg(static_cast<int>(static_cast<unsigned char>(c))));
}

void TextBox::setSelLength(int length) {
    // From the selection's start: the caret sits at the end of a selection,
    // and setting the same length again must keep the same text selected.
    const int start = SelStart();
    if (length <= 0) {
        edit_->deselect();
        edit_->setCursorPosition(start);
        return;
    }
    edit_->setSelection(start, length);
}

int TextBox::SelLength() const { return static_cast<int>(edit_->selectedText().size()); }

int TextBox::SelStart() const {
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}

bool TextBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_ || event->type() != QEvent::KeyPress || !onKeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab moves the focus on before any control sees it as a character.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    std::int16_t code = keyAsciiOf(*key);
    if (code == 0) return false;
    const std::int16_t typed = code;
    Dispatch([&] { onKeyPress(code); });
    if (code == 0) return true;  // discarded
    // The box itself does nothing with Enter and Escape; passed on, they
    // would reach the form behind it as keys of its own.
    if (code == 13 || code == 27) return true;
    if (code != typed) {
        QKeyEvent replaced(QEvent::KeyPress, 0, key->modifiers(),
                           QString(QChar(static_cast<char16_t>(code))));
        QCoreApplication::sendEvent(edit_, &replaced);
        return true;
    }
    return false;
}

}  // namespace toolkit
