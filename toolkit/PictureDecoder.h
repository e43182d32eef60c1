// What turns a picture file into pixels, behind an interface: the toolkit
// links no image library, so the decoding can live elsewhere (in this
// process or another). Header only.
#pragma once

#include <QImage>
#include <QSize>
#include <optional>
#include <vector>

namespace toolkit {

struct DecodedPicture {
    // The picture's own size in pixels, upright.
    QSize fullSize;
    // One image per box asked for, upright, fitted into its box.
    std::vector<QImage> images;
};

class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;

    // Decodes the regular file open on `fd` (read from its current offset;
    // the descriptor stays the caller's) to one image per box, each scaled
    // down to fit its box (device pixels) with the aspect kept and never
    // enlarged; an invalid box asks for the picture's own size. Empty when
    // the file is not a picture it can read. Must not throw.
    virtual std::optional<DecodedPicture> decode(int fd, const std::vector<QSize>& boxes) = 0;
};

}  // namespace toolkit
