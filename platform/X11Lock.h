// Holds the screen for one window while a screen saver runs: the keyboard
// and pointer stay grabbed for it, it stays above every other window, and it
// keeps covering the whole root window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace platform {

class X11Lock : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // `window` is the top-level window to hold the screen for. Does nothing
    // away from X11.
    explicit X11Lock(QWidget* window);
    ~X11Lock() override;

    // Takes the grabs and starts watching; a grab that cannot be had yet, or
    // that another client takes away, is taken again at the next check.
    void engage();
    // Lets go of the grabs and stops watching.
    void release();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void check();
    void grab();
    void raise();
    void fitToRoot();

    QWidget* window_;
    QTimer timer_;
    bool engaged_ = false;
    bool raising_ = false;
};

}  // namespace platform
