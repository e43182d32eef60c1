// The show's first picture, asked for before Qt is set up: the decoding
// helper decodes it while Qt starts and the lock is taken, and the Load
// that asks for it finds it done.
#pragma once

#include <string>
#include <vector>

namespace saver {

// For a show (not the options program's switches, not another program's
// window named among `args`): reads where the pictures are, as Load does,
// lists them ahead for the file list, and reads the first ahead for the
// primary monitor as the X server tells it (platform::primaryScreenBeforeQt).
// Does nothing where any of that cannot be had; a guess Load does not
// confirm is decoded again. The picture decoder must be installed. Never
// throws.
void readFirstPictureAhead(const std::vector<std::string>& args);

}  // namespace saver
