// What a monitor other than the primary one shows during the show: the
// picture the primary shows, fitted to this monitor by the same rule —
// scaled down to fit, the aspect kept, centred, never enlarged — and black
// around it.
#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <memory>

#include "toolkit/Picture.h"

namespace platform {
class ServerCanvas;
}

namespace saver {

class MonitorMirror : public QWidget {
  public:
    explicit MonitorMirror(QScreen* monitor);
    ~MonitorMirror() override;

    QScreen* monitor() const { return monitor_; }
    // Shows `picture`; a null picture leaves the monitor black.
    void showPicture(const toolkit::Picture& picture);
    // Each picture fades in over the one before for `time`; 0 cuts.
    void setTransition(std::chrono::milliseconds time);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the picture goes on this monitor, in logical pixels, and in the
    // screen's own.
    QRect target() const;
    QSize deviceSize(QRect logical) const;
    // Hands the picture to the X server, which draws it from then on.
    void drawOnServer();

    QPointer<QScreen> monitor_;
    std::unique_ptr<platform::ServerCanvas> server_;
    QImage pixels_;
    QSize fullSize_;
};

}  // namespace saver
