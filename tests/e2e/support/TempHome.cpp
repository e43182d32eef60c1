/*
 * Makes a temporary tree of home and XDG directories, offers it as environment entries, and can
 * set those entries in the test process itself. applyToProcess() keeps the old values in saved_,
 * and the destructor puts them back before it deletes the tree.
 */
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace e2e {

TempHome::TempHome() {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "kova-home-XXXXXX").string();
    // mkdtemp() writes the name it chose over the X's, so `pattern` then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    root_ = pattern;
    for (const char* sub : {"config", "data", "cache", "runtime", "work"}) {
        std::filesystem::create_directory(root_ / sub);
    }
    // Qt refuses a runtime directory that others may read.
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        // No value means the variable was not set before, which is different from being empty.
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

Environment TempHome::environment() const {
    return {{"HOME", root_.string()},
            {"XDG_CONFIG_HOME", config().string()},
            {"XDG_DATA_HOME", data().string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()}};
}

void TempHome::applyToProcess() {
    for (const auto& [name, value] : environment()) {
        // Only the first call saves; a second would record the temporary paths as the old values.
        if (!saved_.count(name)) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace e2e
