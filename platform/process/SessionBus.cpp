#include "SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace platform {

void noSessionBusLaunched() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return;
    // libdbus's own next place to look, before it launches one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && *runtime != '\0' &&
        stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        return;
    }
    // An address of no transport libdbus knows: asking for the bus fails at
    // once, and launches nothing.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace platform
