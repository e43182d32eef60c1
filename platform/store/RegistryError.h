// The text of the registry store's most recent failure on each thread, which
// registryLastError() gives.
#pragma once

#include <string>

#include "WinTypes.h"

namespace platform::registry {

// Keeps `message` as this thread's most recent failure and gives `code`.
LONG fail(LONG code, std::string message);

}  // namespace platform::registry
