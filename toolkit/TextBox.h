// A one-line text box. Its line edit is made when the box first shows, or
// is first asked for (edit()): what a line edit lays out needs the fonts,
// which a box that never shows (a hidden one holding a path), or shows
// only later (a prompt), does not load until then. The box keeps its text,
// limit, password character and secret meanwhile.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class TextBox : public QObject, public Control {
    Q_OBJECT
  public:
    explicit TextBox(QWidget* container);
    ~TextBox() override;

    // Setting a different text raises Change inside the setting and puts the
    // caret at the start. Text is UTF-8; text set that is not (a path of
    // Latin-1 names) shows with U+FFFD for what cannot be shown, and reads
    // back as the bytes set for as long as the box shows it untouched.
    std::string Text() const;
    void setText(const std::string& text);

    // At most this many characters can be typed or pasted; 0 is no limit.
    void setMaxLength(int length);
    int MaxLength() const { return maxLength_; }
    // Shows this character for every character typed ('\0' shows the text).
    void setPasswordChar(char c);

    // From now on what is typed stays out of the toolkit's hands: each
    // character goes to a store of the box's own, kept in RAM, and the line
    // edit (its text, its undo history, its layout, what an input method
    // asks of it) holds a stand-in for it, a private-use character. The
    // text of each key taken is overwritten in the key event. The box takes
    // at most SecretCapacity - 1 characters, counted in code points, and
    // takes no paste, no drop and no context menu: it holds only what was
    // typed into it. Setting the text overwrites the store before it takes
    // the new text, so setText("") leaves nothing of what was typed.
    void keepSecret();
    static constexpr int SecretCapacity = 256;

    // Selects `length` characters from the start of the selection, or from
    // the caret when nothing is selected. The selection is the box's own:
    // it stays what was set, and shows, while the box has no focus, and is
    // ready to be typed over when the box takes the focus (by SetFocus or
    // Tab; a click puts the caret where it points).
    void setSelLength(int length);
    int SelLength() const { return selLength_; }
    int SelStart() const { return selStart_; }

    // Raised whenever the text changes, by typing or by setting it.
    std::function<void()> onChange;
    // Raised for a key that produces a character, before the box takes it.
    // The handler may change the code; 0 discards the key.
    std::function<void(std::int16_t& keyAscii)> onKeyPress;

    // The line edit, made now if it is not yet.
    QLineEdit* edit() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Makes the line edit in the box's place, as the box holds it.
    void make();
    // What the line edit shows, or is to show once made.
    QString shownText() const;
    // The most characters it takes.
    int limit() const;
    void applyMaxLength();
    void applyPasswordChar();
    // Takes the selection from the line edit while it has the focus, and
    // gives it back the one kept while it has none.
    void follow();
    // Gives the line edit the selection kept.
    void restore();
    // The secret text as UTF-8.
    std::string secretText() const;
    void setSecretText(const std::string& text);
    // Stand-ins for `typed`, each given a place in the store that none of
    // the stand-ins in `kept` has.
    QString standInsFor(const QString& typed, const QString& kept);
    // Overwrites the places of the store whose stand-ins the line edit no
    // longer holds.
    void forgetUnused();
    // Takes a key or an input method's text into the store; true when the
    // event is done with.
    bool takeSecretKey(class QKeyEvent& key, const QString& text);
    bool takeSecretInput(class QInputMethodEvent& input);

    // Null until made; the box's widget() holds it.
    QLineEdit* edit_ = nullptr;
    // Until then, what it is to show.
    QString unmade_;
    // The text last set, while the box still shows it.
    std::string set_;
    int maxLength_ = 0;
    char passwordChar_ = '\0';
    // Qt's line edit drops the selection of a box without the focus when it
    // loses the focus and when its window is activated; the box keeps its
    // own here.
    int selStart_ = 0;
    int selLength_ = 0;
    // While the box hands the line edit an event of its own making.
    bool passing_ = false;
    // The characters of a secret box, by stand-in; null for other boxes.
    struct SecretStore;
    std::unique_ptr<SecretStore> secret_;
};

}  // namespace toolkit
