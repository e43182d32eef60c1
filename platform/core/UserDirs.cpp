/*
 * Builds directory paths as text from the environment and one process-wide product name, creating
 * and checking nothing on disk. The product paths join a base directory and that name, so
 * setProductName() has to run before either is asked for.
 */
#include "UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::string& product() {
    static std::string name;
    return name;
}

std::string xdgOr(const char* variable, const char* fallbackBelowHome) {
    const char* xdg = std::getenv(variable);
    // An empty value fails this test too and gets the fallback. An accepted one is returned as it
    // stands, without the fallback's suffix.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    return homeDirectory() + fallbackBelowHome;
}
}  // namespace

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return {};
}

std::string configHome() { return xdgOr("XDG_CONFIG_HOME", "/.config"); }
std::string dataHome() { return xdgOr("XDG_DATA_HOME", "/.local/share"); }

void setProductName(const std::string& name) { product() = name; }

const std::string& productName() {
    if (product().empty()) {
        std::fprintf(stderr,
                     "the program never named the directory of its files "
                     "(platform::setProductName)\n");
        std::abort();
    }
    return product();
}

std::string productConfigHome() { return configHome() + "/" + productName(); }
std::string productDataHome() { return dataHome() + "/" + productName(); }

}  // namespace platform
