// What a monitor other than the primary one shows during the show: the
// picture the primary shows, fitted to this monitor by the same rule —
// scaled down to fit, the aspect kept, centred, never enlarged — and black
// around it.
#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "toolkit/Picture.h"

namespace saver {

class MonitorMirror : public QWidget {
  public:
    explicit MonitorMirror(QScreen* monitor);

    QScreen* monitor() const { return monitor_; }
    // Shows `picture`; a null picture leaves the monitor black.
    void showPicture(const toolkit::Picture& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<QScreen> monitor_;
    QImage pixels_;
    QSize fullSize_;
};

}  // namespace saver
