// Running as a display mode of XScreenSaver: the show is painted into a
// window that XScreenSaver (or another program) owns, named on the command
// line with --window-id ID, or with --root (the window in
// XSCREENSAVER_WINDOW, else the root window). --seconds N, from
// XScreenSaver's settings for the mode, sets the seconds between pictures
// (saver/CommandLine.h reads the switches).
#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>

#include "saver/CommandLine.h"

namespace saver {

// The window `request` asks to paint into; for --root the one that
// XSCREENSAVER_WINDOW names, else the root window (0 without a connection
// to the X server). Throws std::invalid_argument when XSCREENSAVER_WINDOW
// names no window id.
unsigned long embeddingTarget(const EmbeddingRequest& request);

// Keeps `form` inside the foreign window `target`, filling it, and ends the
// program when that window goes away.
class Embedding : public QObject {
    Q_OBJECT
  public:
    Embedding(QWidget* form, unsigned long target);
    // The target's size in pixels; empty when it cannot be read.
    QSize targetSize() const;
    // Puts the form into the target and shows it.
    void show();

  private:
    void follow();

    QWidget* form_;
    unsigned long target_;
    QTimer watch_;
};

}  // namespace saver
