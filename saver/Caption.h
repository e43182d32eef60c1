// A picture's caption: the name of its file and, when asked for, the date
// it was taken, in small white letters on black in a lower corner of its
// monitor, out of the password prompt's way. Legible on any picture, since
// it brings its own black; a native window of its own, so it shows above
// the pictures the X server draws.
//
// File names and the dates in files are outside input: they are shown as
// plain text, never as markup, and characters that would move, hide or
// break the line of the others (control characters, direction marks) show
// as U+FFFD, as bytes that are not UTF-8 do.
#pragma once

#include <QDateTime>
#include <QLabel>
#include <QRect>
#include <QString>
#include <optional>
#include <string>

#include "toolkit/Picture.h"

namespace saver {

// The caption of the picture in `file` (its path under the picture
// directory, as the file system's bytes): `captions` 1 its name, 2 its name
// and the date it was taken, `taken` ("YYYY:MM:DD HH:MM:SS", as its EXIF
// says) when that is a date, else `modified` (the file's time), else the
// name alone.
QString captionText(const std::string& file, int captions, const std::string& taken,
                    const std::optional<QDateTime>& modified);

class Caption : public QLabel {
  public:
    explicit Caption(QWidget* parent);

    // Shows `text` inside `monitor` (the parent's coordinates) at its
    // lower left corner, or its upper left where that would meet `avoid`
    // (the prompt's place), cut short in the middle where it is too long.
    void showText(const QString& text, QRect monitor, QRect avoid);
    // Shows the caption of `picture`, from `file` under `dir`, as
    // `captions` asks (captionText; 2 with the file's time where the picture
    // tells no date), as showText does; hidden while nothing is shown (a
    // null picture, no file) or the show is `blanked`.
    void showFor(const toolkit::Picture& picture, const std::string& dir, const std::string& file,
                 int captions, bool blanked, QRect monitor, QRect avoid);

    // The margin between the caption and its monitor's edges.
    static constexpr int Margin = 12;
};

}  // namespace saver
