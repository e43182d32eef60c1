// What the saver asks of the lock that holds the screen while its show runs:
// to engage it (the input taken, every monitor covered) or only to cover, to
// keep the saver's windows on the monitors above the covers (the window that
// shows each monitor's picture, the primary's with the prompt in it) and a
// message box above them, and to release it. X11Lock is the lock on an X
// server; a lock of another display system is another implementation of the
// same, and the saver's form never names one.
#pragma once

#include <QRect>
#include <chrono>
#include <optional>
#include <string>

class QWidget;

namespace platform {

// Why a lock does not hold.
enum class LockFailure {
    // Another program holds the keyboard or the pointer, and would read the
    // password as it is typed.
    InputTaken,
    // The display server refused the lock, or ended it.
    Refused,
    // The display server offers programs no way to lock the screen.
    NotOffered,
};

// One line that says why the screen cannot be locked, for standard error.
inline std::string describe(LockFailure failure) {
    switch (failure) {
        case LockFailure::InputTaken:
            return "another program holds the keyboard or the pointer";
        case LockFailure::Refused:
            return "the display server refused the lock";
        case LockFailure::NotOffered:
            return "the display server offers no way to lock the screen";
    }
    return "the lock does not hold";
}

class ScreenLock {
  public:
    virtual ~ScreenLock() = default;

    // Takes the input, asking again for up to `patience`, then covers every
    // monitor. Gives nullopt when the lock holds, also where the display
    // system is not this lock's and there is nothing to hold; else why it
    // does not: nothing is covered then, and the caller may release it.
    virtual std::optional<LockFailure> engage(std::chrono::milliseconds patience) = 0;
    // Covers every monitor at once and takes the input as soon as it can,
    // for a show that no password ends.
    virtual void cover() = 0;
    // Gives the input back and takes the covers away; the windows kept
    // become ordinary windows again.
    virtual void release() = 0;
    virtual bool engaged() const = 0;

    // Keeps `window`, the one that shows a monitor's picture, at `geometry`
    // (the monitor's, logical pixels in the desktop's coordinates) above the
    // covers. Its owner shows and hides it; again with the same window moves
    // it. The primary monitor's window holds the prompt.
    virtual void showOnMonitor(QWidget* window, const QRect& geometry) = 0;
    // Keeps `window`, a message box, at `geometry` above every monitor's
    // window, with the input.
    virtual void holdAbove(QWidget* window, const QRect& geometry) = 0;
    // Stops keeping `window`, which may be gone already.
    virtual void letGo(QWidget* window) = 0;
};

}  // namespace platform
