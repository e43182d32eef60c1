// What one helper program decodes. Both are made of the same sources but
// this: kova-decoder decodes JPEG, PNG and still WebP and links neither Qt
// nor libheif, so it starts small; kova-decoder-all decodes every format
// decoder::decode() does, and is started only for a show that has a picture
// of another.
#pragma once

#include <vector>

#include "decoder/Light.h"

namespace helper {

// Starts and loads now whatever decoding needs, before the helper shuts
// itself off from the file system. `argv0` is the program's.
void prepareDecoders(char* argv0);

// Decodes the picture open on `fd` fitted to each box (a box of no size for
// the picture's own size), as Rgb32 or Argb32Premultiplied images. Throws
// decoder::OtherFormat for a file the other helper would decode,
// decoder::NotAPicture for one it would not either. May draw the images on
// `canvas`, one for each box, instead (see decoder::decodeLight).
decoder::Picture decodeFile(int fd, const std::vector<decoder::Box>& boxes,
                            decoder::Canvas* canvas);

}  // namespace helper
