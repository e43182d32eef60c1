// Pictures loaded from files.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

class PictureDecoder;

class Picture {
  public:
    Picture() = default;

    // Width and height of the whole picture, upright, in HIMETRIC units
    // (0.01 mm) at the screen's logical DPI. Throw platform::Error
    // (InvalidPicture) on an empty picture.
    std::int32_t Width() const;
    std::int32_t Height() const;

    bool isNull() const { return images_.empty(); }
    // The decoded pixels for the first box asked for, upright; smaller than
    // the picture itself when it was decoded straight to a smaller size.
    const QImage& pixels() const;
    // The decoded pixels for every box asked for, in the same order.
    const std::vector<QImage>& images() const { return images_; }
    // The picture's own size in pixels, upright.
    QSize fullSize() const { return fullSize_; }

  private:
    friend Picture LoadPicture(const std::string&, const std::vector<QSize>&);
    std::vector<QImage> images_;
    QSize fullSize_;
};

// Loads the picture file `path` (bytes, as the file system names it),
// turned upright, once for each of `boxes` (device pixels): each image is
// the picture scaled down to fit its box with the aspect kept, never
// enlarged, decoded straight to that size where the format allows. An
// invalid box, or no box at all, asks for the picture's own size. The file
// is opened without blocking and read only when it is a regular file; the
// installed PictureDecoder decodes it.
//
// Throws platform::Error: PathNotFound when the file's directory is missing,
// FileNotFound when the file is, InvalidPicture when it is no regular file,
// no decoder is installed, or the decoder cannot read it.
Picture LoadPicture(const std::string& path, const std::vector<QSize>& boxes);
// The same for one box.
Picture LoadPicture(const std::string& path, QSize fitWithin = {});

// The decoder LoadPicture hands files to; none (nullptr) makes every file
// not a picture. Not owned; it must outlive its use.
void setPictureDecoder(PictureDecoder* decoder);

// The size `full` takes when scaled down to fit within `box`, aspect kept;
// `full` itself when it fits already.
QSize fitDown(QSize full, QSize box);

}  // namespace toolkit
