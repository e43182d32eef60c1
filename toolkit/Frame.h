// A frame with a caption that holds other controls. The caption shows from
// the frame's first showing on: laid out, it needs the fonts, which a frame
// that shows only later (a prompt) does not load until then.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <QString>
#include <string>

#include "toolkit/Control.h"

namespace toolkit {

class Frame : public QObject, public Control {
  public:
    Frame(QWidget* container, const std::string& caption);
    // The container for the controls inside the frame.
    QWidget* inside() const { return widget(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Until the frame first shows.
    QString caption_;
};

}  // namespace toolkit
