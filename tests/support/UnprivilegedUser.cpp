#include "UnprivilegedUser.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fixtures {

AsUnprivilegedUser::AsUnprivilegedUser(const std::string& tree) {
    if (geteuid() != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        if (lchown(entry.path().c_str(), Nobody, Nobody) != 0) return;
    }
    if (lchown(tree.c_str(), Nobody, Nobody) != 0) return;
    switched_ = setegid(Nobody) == 0 && seteuid(Nobody) == 0;
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
    if (!switched_) return;
    // A test that cannot become root again would run the rest unprivileged.
    if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    // Changing the user clears it; the sanitizers want /proc/self back.
    prctl(PR_SET_DUMPABLE, 1);
}

bool AsUnprivilegedUser::ok() const { return switched_ || geteuid() != 0; }

}  // namespace fixtures
