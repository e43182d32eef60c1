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
    // When it was taken, "YYYY:MM:DD HH:MM:SS" as the file's EXIF says;
    // empty when it says none.
    const std::string& taken() const { return taken_; }

  private:
    friend Picture LoadPicture(const std::string&, const std::vector<QSize>&);
    std::vector<QImage> images_;
    QSize fullSize_;
    std::string taken_;
};

// Loads the picture file `path` (bytes, as the file system names it),
// turned upright, once for each of `boxes` (device pixels): each image is
// the picture scaled down to fit its box with the aspect kept, never
// enlarged, decoded straight to that size where the format allows. An
// invalid box, or no box at all, asks for the picture's own size. The file
// is opened without blocking and read only when it is a regular file; the
// installed PictureDecoder decodes it. The picture loaded last, and the one
// read ahead (ReadAhead), are taken as they are while their file is
// unchanged: each picture is decoded once, however often it is loaded.
// Waiting for a decode runs the event loop (PendingPicture). Pictures are
// loaded and read ahead on one thread only.
//
// Throws platform::Error: PathNotFound when the file's directory is missing,
// FileNotFound when the file is, InvalidPicture when it is no regular file,
// no decoder is installed, or the decoder cannot read it.
Picture LoadPicture(const std::string& path, const std::vector<QSize>& boxes);
// The same for one box.
Picture LoadPicture(const std::string& path, QSize fitWithin = {});

// Starts decoding `path` for `boxes` ahead of the LoadPicture that will ask
// for it, so that load finds it done. That load takes what was read ahead
// only while the file is still the one read (the same device, inode, size
// and modification and change times); a file changed or gone since is read
// again, or fails, as it would have. At most one picture is read ahead: a
// new call drops the one before unless it is the same. Nothing is read when
// the file is the picture loaded last, unchanged. Never throws.
void ReadAhead(const std::string& path, const std::vector<QSize>& boxes);

// The decoder LoadPicture hands files to; none (nullptr) makes every file
// not a picture. Not owned; it must outlive its use. Installing one forgets
// what was read ahead and the picture loaded last.
void setPictureDecoder(PictureDecoder* decoder);

// The size `full` takes when scaled down to fit within `box`, aspect kept;
// `full` itself when it fits already.
QSize fitDown(QSize full, QSize box);

}  // namespace toolkit
