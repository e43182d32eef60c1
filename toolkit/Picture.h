// Pictures loaded from files.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

namespace toolkit {

class Picture {
  public:
    Picture() = default;

    // Width and height of the whole picture, upright, in HIMETRIC units
    // (0.01 mm) at the screen's logical DPI. Throw platform::Error
    // (InvalidPicture) on an empty picture.
    std::int32_t Width() const;
    std::int32_t Height() const;

    bool isNull() const { return pixels_.isNull(); }
    // The decoded pixels, upright; smaller than the picture itself when it
    // was decoded straight to a smaller size.
    const QImage& pixels() const { return pixels_; }
    // The picture's own size in pixels, upright.
    QSize fullSize() const { return fullSize_; }

  private:
    friend Picture LoadPicture(const std::string&, QSize);
    QImage pixels_;
    QSize fullSize_;
};

// Loads the picture file `path`, turned upright by its EXIF orientation.
// When `fitWithin` is valid and the picture is larger, the file is decoded
// straight to the largest size that fits within it with the aspect kept,
// which is cheaper than decoding it whole.
//
// Throws platform::Error: PathNotFound when the file's directory is missing,
// FileNotFound when the file is, InvalidPicture when it is not a picture the
// readers know.
Picture LoadPicture(const std::string& path, QSize fitWithin = {});

// The size `full` takes when scaled down to fit within `box`, aspect kept;
// `full` itself when it fits already.
QSize fitDown(QSize full, QSize box);

}  // namespace toolkit
