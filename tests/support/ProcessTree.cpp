#include "ProcessTree.h"

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fixtures {

std::string procFile(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

pid_t parentOf(pid_t pid) {
    // After the name in parentheses, which may hold anything: the state,
    // then the parent.
    const std::string stat = procFile(pid, "stat");
    const auto end = stat.rfind(") ");
    if (end == std::string::npos) return -1;
    const auto parent = stat.find(' ', end + 2);
    if (parent == std::string::npos) return -1;
    return static_cast<pid_t>(std::strtol(stat.c_str() + parent + 1, nullptr, 10));
}

bool present(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

std::vector<pid_t> descendantsOf(pid_t pid) {
    std::vector<pid_t> all;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long found = std::strtol(entry->d_name, &end, 10);
            if (found > 0 && *end == '\0') all.push_back(static_cast<pid_t>(found));
        }
        closedir(proc);
    }
    std::vector<pid_t> below{pid};
    for (std::size_t at = 0; at < below.size(); ++at) {
        for (const pid_t candidate : all) {
            if (parentOf(candidate) == below[at]) below.push_back(candidate);
        }
    }
    below.erase(below.begin());
    return below;
}

}  // namespace fixtures
