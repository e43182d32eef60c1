// The show's first picture, asked for before Qt is set up: the decoding
// helper decodes it while Qt starts and the lock is taken, and the Load
// that asks for it finds it done.
#pragma once

#include "PictureFit.h"

namespace saver {

// For a show in the saver's own windows (not the options program's
// switches; the caller leaves out another program's window, whose size the
// show takes): reads where the pictures are and how the show takes them
// (Subfolders, Order), as Load does, lists them ahead for the file list,
// and reads the first of the show's order ahead for `screen`, the one
// monitor as the X server tells it (platform::primaryScreenBeforeQt); a
// shuffled order's first round is drawn for the show to take. Does nothing
// where any of that cannot be had; a guess Load does not confirm is decoded
// again. The picture decoder must be installed. Never throws.
void readFirstPictureAhead(const platform::FitScreen& screen);

}  // namespace saver
