#include "toolkit/TextBox.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <algorithm>

#include "platform/Secrets.h"
#include "toolkit/Form.h"
#include "toolkit/Paths.h"
#include "toolkit/Step.h"

namespace toolkit {

TextBox::TextBox(QWidget* container) : Control(new QLineEdit(container)) {
    edit_ = static_cast<QLineEdit*>(widget());
    edit_->installEventFilter(this);
    edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        // Typed over, the box holds what it shows, and the bytes set (a
        // password among them) are nowhere kept.
        if (!set_.empty() && edit_->text() != displayText(set_)) platform::wipe(set_);
        if (onChange) Dispatch(onChange);
    });
    connect(edit_, &QLineEdit::selectionChanged, this, &TextBox::follow);
    connect(edit_, &QLineEdit::cursorPositionChanged, this, &TextBox::follow);
}

void TextBox::follow() {
    if (edit_->hasFocus()) {
        selStart_ = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
        selLength_ = static_cast<int>(edit_->selectedText().size());
        return;
    }
    // What Qt does to a box without the focus is not the person's doing: it
    // drops the selection as the box loses the focus and as its window is
    // activated. The box's own is shown again, so that a selection looks
    // the same whether the box has the focus or not.
    const bool shownAsKept = selLength_ > 0 ? edit_->selectionStart() == selStart_ &&
                                                  edit_->selectedText().size() == selLength_
                                            : !edit_->hasSelectedText();
    if (!shownAsKept) restore();
}

void TextBox::restore() {
    if (selLength_ > 0) {
        edit_->setSelection(selStart_, selLength_);
    } else {
        edit_->deselect();
        edit_->setCursorPosition(selStart_);
    }
}

TextBox::~TextBox() { platform::wipe(set_); }

std::string TextBox::Text() const {
    const QString shown = edit_->text();
    if (!set_.empty() && shown == displayText(set_)) return set_;
    return shown.toStdString();
}

void TextBox::setText(const std::string& text) {
    const QString next = displayText(text);
    // Whether other bytes that show alike ("\xff" and "\xfe" are both
    // U+FFFD) are another text; found without a copy of what the box holds,
    // which may be a typed password.
    const bool sameShown = next == edit_->text();
    const bool differs = !sameShown || (set_.empty() ? !isUtf8(text) : set_ != text);
    platform::wipe(set_);
    set_ = text;
    // The caret at the start before the line edit is touched: it follows
    // what the box keeps while it has no focus.
    selStart_ = 0;
    selLength_ = 0;
    if (!sameShown) {
        edit_->setText(next);
    } else if (differs && onChange) {
        Dispatch(onChange);
    }
    edit_->setCursorPosition(0);
    selStart_ = 0;
    selLength_ = 0;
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
    const int size = static_cast<int>(edit_->text().size());
    selStart_ = std::min(selStart_, size);
    selLength_ = std::clamp(length, 0, size - selStart_);
    restore();
}

bool TextBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        // Before the line edit's own handling, which selects everything on
        // Tab only when nothing is selected.
        restore();
        return false;
    }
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
