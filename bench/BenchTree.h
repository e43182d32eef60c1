// Directories of many picture files for the listing benchmarks: hard links
// to a few small JPEGs, with names of the lengths and kinds a camera and a
// person give, made in no order; one in a hundred more is hidden.
#pragma once

#include <string>

namespace bench {

// `files` pictures in `dir` (which must exist) when `folders` is 0; else
// the same number spread evenly over `folders` folders below it, named as
// a person names the folders of a photo collection, and none in `dir`
// itself. Either way a hidden folder of thumbnails beside them. The
// sources of the links are hidden files of `dir`. Throws
// std::runtime_error when a file cannot be made.
void makePictureTree(const std::string& dir, int files, int folders);

}  // namespace bench
