#include "toolkit/TextBox.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <bitset>

#include "Secrets.h"
#include "toolkit/Form.h"
#include "toolkit/Paths.h"
#include "toolkit/Step.h"

namespace toolkit {

namespace {

// Stand-in k is the private-use character U+E000 + k.
constexpr char16_t FirstStandIn = 0xE000;

bool isStandIn(QChar c) {
    return c.unicode() >= FirstStandIn && c.unicode() < FirstStandIn + TextBox::SecretCapacity;
}

std::size_t placeOf(QChar standIn) { return standIn.unicode() - FirstStandIn; }

// The places whose stand-ins `text` holds.
std::bitset<TextBox::SecretCapacity> placesIn(const QString& text) {
    std::bitset<TextBox::SecretCapacity> used;
    for (QChar c : text) {
        if (isStandIn(c)) used.set(placeOf(c));
    }
    return used;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Whether a text control takes `text`, typed with the key `key`, as text to
// insert, as Qt's controls decide it; the stand-ins sent in its place are
// taken alike.
bool insertsText(const QKeyEvent& key, const QString& text) {
    if (text.isEmpty()) return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format) return true;
    // Ctrl and Ctrl+Shift are commands, never text.
    if (key.modifiers() == Qt::ControlModifier ||
        key.modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

}  // namespace

// One character for each stand-in, 0 where none is kept. The line edit holds
// stand-ins of the places in use only.
struct TextBox::SecretStore {
    std::array<char32_t, SecretCapacity> characters{};
};

TextBox::TextBox(QWidget* container) : Control(new QWidget(container)) {
    // Its place in the tab order is the line edit's once it is made.
    widget()->setFocusPolicy(Qt::StrongFocus);
    widget()->installEventFilter(this);
}

QLineEdit* TextBox::edit() const {
    const_cast<TextBox*>(this)->make();
    return edit_;
}

QString TextBox::shownText() const { return edit_ ? edit_->text() : unmade_; }

void TextBox::make() {
    if (edit_) return;
    QWidget* box = widget();
    edit_ = new QLineEdit(box);
    edit_->setGeometry(box->rect());
    edit_->installEventFilter(this);
    edit_->setContextMenuPolicy(secret_ ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    edit_->setAcceptDrops(!secret_);
    applyMaxLength();
    // Its own style set after its window's would lose the password
    // character to it, unless the line edit is polished first.
    edit_->ensurePolished();
    applyPasswordChar();
    {
        // A copy of its own: what the box held meanwhile is overwritten.
        const QSignalBlocker quiet(edit_);
        edit_->setText(QString(unmade_.constData(), unmade_.size()));
    }
    overwriteText(unmade_);
    unmade_.clear();
    restore();
    // Right after the box in the tab order, which then passes the focus on
    // to it.
    QWidget::setTabOrder(box, edit_);
    const bool focused = box->window()->focusWidget() == box;
    box->setFocusProxy(edit_);
    if (box->isVisible()) edit_->show();
    // A box given the focus before it was made hands it on.
    if (focused) edit_->setFocus();
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        // Typed over, the box holds what it shows, and the bytes set (a
        // password among them) are nowhere kept.
        if (!set_.empty() && edit_->text() != displayText(set_)) platform::wipe(set_);
        if (secret_) forgetUnused();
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
    if (!edit_) return;
    if (selLength_ > 0) {
        edit_->setSelection(selStart_, selLength_);
    } else {
        edit_->deselect();
        edit_->setCursorPosition(selStart_);
    }
}

TextBox::~TextBox() {
    overwriteText(unmade_);
    platform::wipe(set_);
    if (secret_) platform::wipe(secret_.get(), sizeof(SecretStore));
}

std::string TextBox::Text() const {
    if (secret_) return secretText();
    const QString shown = shownText();
    if (!set_.empty() && shown == displayText(set_)) return set_;
    return shown.toStdString();
}

void TextBox::setText(const std::string& text) {
    if (secret_) {
        setSecretText(text);
        return;
    }
    const QString next = displayText(text);
    // Whether other bytes that show alike ("\xff" and "\xfe" are both
    // U+FFFD) are another text; found without a copy of what the box holds,
    // which may be a typed password.
    const bool sameShown = QStringView(next).left(limit()) == shownText();
    const bool differs = !sameShown || (set_.empty() ? !isUtf8(text) : set_ != text);
    platform::wipe(set_);
    set_ = text;
    // The caret at the start before the line edit is touched: it follows
    // what the box keeps while it has no focus.
    selStart_ = 0;
    selLength_ = 0;
    if (!sameShown && edit_) {
        edit_->setText(next);
    } else if (!sameShown) {
        // Cut to the limit, as the line edit cuts what it is given.
        overwriteText(unmade_);
        unmade_ = next.left(limit());
        if (onChange) Dispatch(onChange);
    } else if (differs && onChange) {
        Dispatch(onChange);
    }
    if (edit_) edit_->setCursorPosition(0);
    selStart_ = 0;
    selLength_ = 0;
}

void TextBox::setMaxLength(int length) {
    maxLength_ = length;
    applyMaxLength();
}

int TextBox::limit() const {
    // A secret box keeps a free place in its store for the character that
    // replaces a full box's selection.
    const int most = secret_ ? SecretCapacity - 1 : 32767;
    return maxLength_ > 0 ? std::min(maxLength_, most) : most;
}

void TextBox::applyMaxLength() {
    // QLineEdit's limit covers typing and pasting alike.
    if (edit_) {
        edit_->setMaxLength(limit());
        return;
    }
    // Until the line edit is made, the box cuts what it holds as the line
    // edit would: a change.
    if (unmade_.size() <= limit()) return;
    QString cut(unmade_.constData(), limit());
    overwriteText(unmade_);
    unmade_ = cut;
    if (!set_.empty() && unmade_ != displayText(set_)) platform::wipe(set_);
    if (secret_) forgetUnused();
    if (onChange) Dispatch(onChange);
}

void TextBox::setPasswordChar(char c) {
    passwordChar_ = c;
    applyPasswordChar();
}

void TextBox::applyPasswordChar() {
    if (!edit_) return;
    const char c = passwordChar_;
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
    const int size = static_cast<int>(shownText().size());
    selStart_ = std::min(selStart_, size);
    selLength_ = std::clamp(length, 0, size - selStart_);
    restore();
}

void TextBox::keepSecret() {
    if (secret_) return;
    std::string shown = Text();
    secret_ = std::make_unique<SecretStore>();
    platform::keepInMemory(secret_.get(), sizeof(SecretStore));
    if (edit_) {
        edit_->setContextMenuPolicy(Qt::NoContextMenu);
        edit_->setAcceptDrops(false);
    }
    setMaxLength(maxLength_);
    setSecretText(shown);
    platform::wipe(shown);
    platform::wipe(set_);
}

std::string TextBox::secretText() const {
    const QString shown = shownText();
    std::string text;
    // Room for the longest, so that no copy is left behind by growing.
    text.reserve(4 * static_cast<std::size_t>(shown.size()));
    for (QChar c : shown) {
        if (!isStandIn(c)) {
            appendUtf8(text, c.isSurrogate() ? 0xfffd : c.unicode());
        } else if (const char32_t kept = secret_->characters[placeOf(c)]; kept != 0) {
            appendUtf8(text, kept);
        }
    }
    return text;
}

QString TextBox::standInsFor(const QString& typed, const QString& kept) {
    std::bitset<SecretCapacity> used = placesIn(kept);
    QString standIns;
    std::size_t place = 0;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        char32_t c = typed.at(i).unicode();
        if (typed.at(i).isHighSurrogate() && i + 1 < typed.size() &&
            typed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(typed.at(i), typed.at(i + 1));
            ++i;
        }
        while (place < SecretCapacity && used[place]) ++place;
        if (place == SecretCapacity) break;
        used.set(place);
        secret_->characters[place] = c;
        standIns += QChar(static_cast<char16_t>(FirstStandIn + place));
    }
    return standIns;
}

void TextBox::forgetUnused() {
    const std::bitset<SecretCapacity> used = placesIn(shownText());
    for (std::size_t place = 0; place < SecretCapacity; ++place) {
        if (!used[place] && secret_->characters[place] != 0) {
            platform::wipe(&secret_->characters[place], sizeof(char32_t));
        }
    }
}

void TextBox::setSecretText(const std::string& text) {
    std::string before = secretText();
    const bool differs = before != text;
    platform::wipe(before);
    // Nothing of the text before is kept, and the new one takes the places
    // from the first on.
    platform::wipe(secret_.get(), sizeof(SecretStore));
    const QString decoded = QString::fromUtf8(text);
    const QString standIns = standInsFor(decoded, QString());
    overwriteText(decoded);
    if (!edit_) {
        overwriteText(unmade_);
        unmade_ = standIns.left(limit());
        forgetUnused();
        if (differs && onChange) Dispatch(onChange);
    } else if (standIns == edit_->text()) {
        forgetUnused();
        if (differs && onChange) Dispatch(onChange);
    } else if (differs) {
        edit_->setText(standIns);
    } else {
        // The same text under other stand-ins is no change.
        const QSignalBlocker quiet(edit_);
        edit_->setText(standIns);
        forgetUnused();
    }
    if (edit_) edit_->setCursorPosition(0);
    selStart_ = 0;
    selLength_ = 0;
}

bool TextBox::takeSecretKey(QKeyEvent& key, const QString& text) {
    if (!insertsText(key, text)) return false;
    const QString standIns = standInsFor(text, edit_->text());
    overwriteText(text);
    overwriteText(key.text());
    QKeyEvent replaced(QEvent::KeyPress, key.key(), key.modifiers(), standIns, key.isAutoRepeat(),
                       static_cast<quint16>(key.count()));
    passing_ = true;
    QCoreApplication::sendEvent(edit_, &replaced);
    passing_ = false;
    // A full box took nothing.
    forgetUnused();
    return true;
}

bool TextBox::takeSecretInput(QInputMethodEvent& input) {
    if (input.commitString().isEmpty() && input.preeditString().isEmpty()) return false;
    const QString standIns = standInsFor(input.commitString(), edit_->text());
    // What is being composed shows masked whatever it is.
    QInputMethodEvent replaced(QString(input.preeditString().size(), QChar(u'*')),
                               input.attributes());
    replaced.setCommitString(standIns, input.replacementStart(), input.replacementLength());
    overwriteText(input.commitString());
    overwriteText(input.preeditString());
    passing_ = true;
    QCoreApplication::sendEvent(edit_, &replaced);
    passing_ = false;
    forgetUnused();
    return true;
}

bool TextBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget()) {
        if (event->type() == QEvent::Show) make();
        if (event->type() == QEvent::Resize && edit_) edit_->setGeometry(widget()->rect());
        return false;
    }
    if (watched != edit_ || passing_) return false;
    if (secret_) {
        switch (event->type()) {
            case QEvent::InputMethod:
                return takeSecretInput(*static_cast<QInputMethodEvent*>(event));
            case QEvent::KeyRelease:
                // The release brings the key's text again; the line edit
                // does nothing with it.
                overwriteText(static_cast<QKeyEvent*>(event)->text());
                return false;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                // The middle button pastes X11's selection.
                return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
            default:
                break;
        }
    }
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        // Before the line edit's own handling, which selects everything on
        // Tab only when nothing is selected.
        restore();
        return false;
    }
    if (event->type() != QEvent::KeyPress || (!onKeyPress && !secret_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab moves the focus on before any control sees it as a character.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    if (secret_ && key->matches(QKeySequence::Paste)) return true;
    std::int16_t code = keyAsciiOf(*key);
    if (code == 0) return false;
    const std::int16_t typed = code;
    if (onKeyPress) Dispatch([&] { onKeyPress(code); });
    if (code == 0) {  // discarded
        if (secret_) overwriteText(key->text());
        return true;
    }
    // The box itself does nothing with Enter and Escape; passed on, they
    // would reach the form behind it as keys of its own.
    if (code == 13 || code == 27) return true;
    if (secret_) {
        return takeSecretKey(
            *key, code == typed ? key->text() : QString(QChar(static_cast<char16_t>(code))));
    }
    if (code != typed) {
        QKeyEvent replaced(QEvent::KeyPress, 0, key->modifiers(),
                           QString(QChar(static_cast<char16_t>(code))));
        QCoreApplication::sendEvent(edit_, &replaced);
        return true;
    }
    return false;
}

}  // namespace toolkit
