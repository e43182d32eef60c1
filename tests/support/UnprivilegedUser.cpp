#include "UnprivilegedUser.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fixtures {

bool handToNobody(const std::string& tree) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree, error)) {
        if (lchown(entry.path().c_str(), Nobody, Nobody) != 0) return false;
    }
    if (error || lchown(tree.c_str(), Nobody, Nobody) != 0) return false;
    const std::filesystem::path top(tree);
    for (auto dir = top.parent_path(); dir != dir.root_path(); dir = dir.parent_path()) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0) return false;
        if ((st.st_mode & S_IXOTH) == 0 && chmod(dir.c_str(), st.st_mode | S_IXOTH) != 0) {
            return false;
        }
    }
    return true;
}

AsUnprivilegedUser::AsUnprivilegedUser(const std::string& tree) {
    if (geteuid() != 0 || !handToNobody(tree)) return;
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
