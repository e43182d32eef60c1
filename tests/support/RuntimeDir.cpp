/*
 * Holds XDG_RUNTIME_DIR for the object's lifetime; an empty made_ tells the destructor that
 * nothing was made or set.
 */
#include "RuntimeDir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace fixtures {

RuntimeDir::RuntimeDir() {
    const char* named = getenv("XDG_RUNTIME_DIR");
    if (named != nullptr && *named != '\0') return;
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kova-runtime-XXXXXX";
    // mkdtemp writes the real name over the X's in pattern, so made_ takes it only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return;
    made_ = pattern;
    setenv("XDG_RUNTIME_DIR", made_.c_str(), 1);
}

RuntimeDir::~RuntimeDir() {
    if (made_.empty()) return;
    unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(made_, ignored);
}

}  // namespace fixtures
