#include "toolkit/FileListBox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QChar>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "Error.h"

namespace toolkit {
namespace {

constexpr char32_t Replacement = 0xFFFD;

constexpr unsigned char foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The character of `s` at `at`, moving `at` past it, case folded. A byte
// that does not start a valid UTF-8 sequence is the replacement character,
// as the lists show it, and only it is passed over.
char32_t nextFolded(std::string_view s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return foldAscii(lead);
    }
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        ++at;
        return Replacement;
    }
    if (at + length > s.size()) {
        ++at;
        return Replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return Replacement;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and codes beyond Unicode are no
    // characters.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        ++at;
        return Replacement;
    }
    at += length;
    return QChar::toCaseFolded(code);
}

}  // namespace

bool fileNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Most names are ASCII: those bytes compare without decoding.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        if ((x | y) < 0x80) {
            if (foldAscii(x) != foldAscii(y)) return foldAscii(x) < foldAscii(y);
            ++i, ++j;
            continue;
        }
        const char32_t ca = nextFolded(a, i);
        const char32_t cb = nextFolded(b, j);
        if (ca != cb) return ca < cb;
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    return a < b;
}

namespace {

// A folder as it was when it was listed: what tells it from itself changed
// (a name added, removed or renamed in it changes its times; its rights
// changed, its change time).
struct FolderState {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};

    static FolderState of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    }
    static FolderState now(const std::string& path) {
        struct stat st {};
        return stat(path.empty() ? "." : path.c_str(), &st) == 0 ? of(st) : FolderState{};
    }
    bool operator==(const FolderState& o) const {
        return there == o.there && device == o.device && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// What was read of a list's folders, each by its path, as it was before it
// was read: a change while it is read tells it apart too.
using FolderStates = std::vector<std::pair<std::string, FolderState>>;

// A list made ahead: of which directory, with the folders below or not,
// and every folder read for it.
struct Listed {
    std::string dir;
    bool tree = false;
    FolderStates folders;
    std::vector<std::string> names;
    bool unchanged() const {
        return std::all_of(folders.begin(), folders.end(), [](const auto& folder) {
            return FolderState::now(folder.first) == folder.second;
        });
    }
};

std::optional<Listed>& listedAhead() {
    static std::optional<Listed> held;
    return held;
}

// The list made ahead, when it is of `dir` so and nothing of it changed
// since; it goes either way.
std::optional<std::vector<std::string>> takeAhead(const std::string& dir, bool tree) {
    std::optional<Listed>& ahead = listedAhead();
    if (!ahead) return std::nullopt;
    const bool same = ahead->dir == dir && ahead->tree == tree && ahead->unchanged();
    std::vector<std::string> names = std::move(ahead->names);
    ahead.reset();
    if (!same) return std::nullopt;
    return names;
}

using OpenDir = std::unique_ptr<DIR, int (*)(DIR*)>;

OpenDir openDirectory(const std::string& dir) {
    return OpenDir(opendir(dir.empty() ? "." : dir.c_str()), closedir);
}

// The names in `d` that are files, and with `folders` those that are
// folders, hidden ones (and . and ..) left out, each list sorted. A link
// counts as what it leads to.
void readDirectory(DIR* d, std::vector<std::string>& files, std::vector<std::string>* folders) {
    const int fd = dirfd(d);
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        bool file = e->d_type == DT_REG;
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            const bool there = fstatat(fd, e->d_name, &st, 0) == 0;
            file = there && S_ISREG(st.st_mode);
            folder = there && S_ISDIR(st.st_mode);
        }
        if (file) files.emplace_back(e->d_name);
        if (folder && folders != nullptr) folders->emplace_back(e->d_name);
    }
    std::sort(files.begin(), files.end(), fileNameLess);
    if (folders != nullptr) std::sort(folders->begin(), folders->end(), fileNameLess);
}

// The files of `dir` as listFiles gives them, read now; the folder's state
// into `read`, where given.
std::vector<std::string> readFiles(const std::string& dir, FolderStates* read) {
    if (read != nullptr) read->emplace_back(dir, FolderState::now(dir));
    const OpenDir d = openDirectory(dir);
    if (!d) throw platform::Error(platform::err::PathNotFound, "Path not found");
    std::vector<std::string> names;
    readDirectory(d.get(), names, nullptr);
    return names;
}

// The files of `dir` and below as listTree gives them, read now; each
// folder's state into `read`, where given.
std::vector<std::string> readTree(const std::string& dir, FolderStates* read) {
    const std::string top = dir.empty() || dir.back() == '/' ? dir : dir + '/';
    std::vector<std::string> names;
    // Each folder by its device and inode: one reached again, through a
    // link, is not listed again, so no loop of links goes on for ever.
    std::set<std::pair<dev_t, ino_t>> listed;
    // Folders still to list, by their paths under `dir` ("" for `dir`
    // itself, else ending in a slash), the next one last.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const OpenDir d = openDirectory(top + folder);
        struct stat st {};
        if (!d || fstat(dirfd(d.get()), &st) != 0) {
            if (folder.empty())
                throw platform::Error(platform::err::PathNotFound, "Path not found");
            // Passed over, until it can be read.
            if (read != nullptr) read->emplace_back(top + folder, FolderState::now(top + folder));
            continue;
        }
        if (!listed.insert({st.st_dev, st.st_ino}).second) continue;
        if (read != nullptr) read->emplace_back(top + folder, FolderState::of(st));
        std::vector<std::string> files, folders;
        readDirectory(d.get(), files, &folders);
        for (const std::string& file : files) names.push_back(folder + file);
        for (auto below = folders.rbegin(); below != folders.rend(); ++below)
            pending.push_back(folder + *below + '/');
    }
    return names;
}

}  // namespace

std::vector<std::string> listFiles(const std::string& dir) {
    if (std::optional<std::vector<std::string>> names = takeAhead(dir, false)) return std::move(*names);
    return readFiles(dir, nullptr);
}

std::vector<std::string> listTree(const std::string& dir) {
    if (std::optional<std::vector<std::string>> names = takeAhead(dir, true)) return std::move(*names);
    return readTree(dir, nullptr);
}

const std::vector<std::string>& listFilesAhead(const std::string& dir, bool subfolders) {
    std::optional<Listed>& ahead = listedAhead();
    ahead.reset();
    Listed listed{dir, subfolders, {}, {}};
    listed.names = subfolders ? readTree(dir, &listed.folders) : readFiles(dir, &listed.folders);
    return ahead.emplace(std::move(listed)).names;
}

void FileListBox::setPath(const std::string& path) {
    names_ = subfolders_ ? listTree(path) : listFiles(path);
    path_ = path;
}

const std::string& FileListBox::List(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) {
        throw platform::Error(platform::err::InvalidArgument, "Invalid procedure call or argument");
    }
    return names_[static_cast<std::size_t>(index)];
}

}  // namespace toolkit
