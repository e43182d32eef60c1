// The show's further settings as a host that runs the saver in its window
// passes them (XScreenSaver, from kova.xml): --shuffle, --subfolders,
// --each-monitor, --fade MS, --captions N, --blank-after S, each also with
// one dash. A switch given stands in place of the stored value; a number
// that the stored value could not hold either gives the default.
#pragma once

#include <string>
#include <vector>

#include "storage/ShowSettings.h"

namespace saver {

void applyShowSwitches(const std::vector<std::string>& args, ShowSettings& show);

}  // namespace saver
