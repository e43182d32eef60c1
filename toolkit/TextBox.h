// A one-line text box.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class TextBox : public QObject, public Control {
    Q_OBJECT
  public:
    explicit TextBox(QWidget* container);

    // Setting a different text raises Change inside the setting and puts the
    // caret at the start.
    std::string Text() const;
    void setText(const std::string& text);

    // At most this many characters can be typed or pasted; 0 is no limit.
    void setMaxLength(int length);
    int MaxLength() const { return maxLength_; }
    // Shows this character for every character typed ('\0' shows the text).
    void setPasswordChar(char c);

    // Selects `length` characters from the start of the selection, or from
    // the caret when nothing is selected.
    void setSelLength(int length);
    int SelLength() const;
    int SelStart() const;

    // Raised whenever the text changes, by typing or by setting it.
    std::function<void()> onChange;
    // Raised for a key that produces a character, before the box takes it.
    // The handler may change the code; 0 discards the key.
    std::function<void(std::int16_t& keyAscii)> onKeyPress;

    QLineEdit* edit() const { return edit_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* edit_;
    int maxLength_ = 0;
};

}  // namespace toolkit
