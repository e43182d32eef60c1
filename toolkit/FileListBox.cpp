#include "toolkit/FileListBox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/Error.h"

namespace toolkit {

bool fileNameLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::string> listFiles(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!d) throw platform::Error(platform::err::PathNotFound, "Path not found");
    const int fd = dirfd(d.get());
    std::vector<std::string> names;
    while (const dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;  // hidden, and . and ..
        bool file = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            file = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (file) names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end(), fileNameLess);
    return names;
}

void FileListBox::setPath(const std::string& path) {
    names_ = listFiles(path);
    path_ = path;
}

const std::string& FileListBox::List(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
        throw platform::Error(platform::err::InvalidArgument, "Invalid procedure call or argument");
    }
    return names_[static_cast<std::size_t>(index)];
}

}  // namespace toolkit
