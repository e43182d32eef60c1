// What every control has: a place and size in twips within its container,
// visibility, enabled state and the keyboard focus.
#pragma once

#include <QWidget>

namespace toolkit {

class Control {
  public:
    explicit Control(QWidget* widget) : widget_(widget) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Places the control; all values in twips, relative to its container.
    void Move(float left, float top, float width, float height);
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void setLeft(float twips);
    void setTop(float twips);

    bool Visible() const { return visible_; }
    void setVisible(bool visible);
    bool Enabled() const { return widget_->isEnabled(); }
    void setEnabled(bool enabled) { widget_->setEnabled(enabled); }

    // Gives the control the keyboard focus. Throws platform::Error
    // (InvalidArgument) when it cannot take it: hidden, disabled, or on a
    // window that is not shown.
    void SetFocus();

    QWidget* widget() const { return widget_; }

  private:
    void place();
    void passFocusOn();

    QWidget* widget_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
};

// Twips to the nearest whole pixel, and back.
int twipsToPixels(float twips);
float pixelsToTwips(int pixels);

}  // namespace toolkit
