// The words a person reads on the screen, read by an OCR program
// (tesseract) from a screenshot: what a test checks a message says, where
// no property of the window holds its text.
#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace e2e {

// Whether the OCR program is there to be run.
bool screenTextReadable();

// The text in `image`, as the OCR program reads it, each run of anything but
// letters and digits made one blank, in lower case; nullopt when it cannot be
// run.
std::optional<std::string> readScreenText(const QImage& image);

// `text` the same way: what readScreenText of it would give at best.
std::string plainWords(const std::string& text);

}  // namespace e2e
