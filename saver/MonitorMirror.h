// What a monitor other than the primary one shows during the show: the
// picture the primary shows, fitted to this monitor by the same rule —
// scaled down to fit, the aspect kept, centred, never enlarged — and black
// around it. The picture is decoded for each monitor's own size (box()), so
// each is shown as it was decoded, drawn by the X server where it can.
#pragma once

#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <memory>

#include "PictureFit.h"
#include "toolkit/Picture.h"

namespace platform {
class ServerCanvas;
}

namespace saver {

class MonitorMirror : public QWidget {
  public:
    explicit MonitorMirror(QScreen* monitor);
    ~MonitorMirror() override;

    // The screen a picture is fitted to on `monitor`: its logical size, the
    // show's twips per pixel, its device pixels per logical pixel.
    static platform::FitScreen boxOf(const QScreen* monitor);

    QScreen* monitor() const { return monitor_; }
    // Shows `picture`, the image of it decoded for this monitor's box; a
    // null picture leaves the monitor black. A picture decoded for other
    // boxes only is scaled to fit here.
    void showPicture(const toolkit::Picture& picture);
    // Hands the X server what it shows now rather than once the event loop
    // runs again.
    void drawNow();
    // Whether the X server holds its own copy of what it shows: its pixels
    // are not needed here any more. True for a black monitor.
    bool serverHolds() const;
    // Each picture fades in over the one before for `time`; 0 cuts.
    void setTransition(std::chrono::milliseconds time);
    // While `hidden`, black, what it shows kept to show again (as
    // toolkit::Form::setPicturesHidden).
    void setPicturesHidden(bool hidden);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Hands the picture to the X server, which draws it from then on.
    void drawOnServer();

    QPointer<QScreen> monitor_;
    std::unique_ptr<platform::ServerCanvas> server_;
    // What it shows: the image (null once the server holds it, or for
    // none), its key and size, and where it goes in device pixels.
    QImage pixels_;
    qint64 key_ = 0;
    QSize size_;
    platform::DeviceRect place_;
    bool exact_ = false;
    bool hidden_ = false;
};

}  // namespace saver
