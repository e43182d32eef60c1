// Running as a display mode of XScreenSaver: the show is painted into a
// window that XScreenSaver (or another program) owns, named on the command
// line with --window-id ID, or with --root (the window in
// XSCREENSAVER_WINDOW, else the root window). --seconds N, from
// XScreenSaver's settings for the mode, sets the seconds between pictures.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace saver {

// The window to paint into when the arguments ask for one. IDs are decimal
// or 0x-prefixed hexadecimal. Throws std::invalid_argument for an ID that
// is not a number.
std::optional<unsigned long> embeddingTarget(const std::vector<std::string>& args);

// The text after --seconds, when the arguments hold one; the saver reads it
// as it reads the stored ChangeTime.
std::optional<std::string> secondsArgument(const std::vector<std::string>& args);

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
