// The list of a directory's files: names without directory, sorted, hidden
// files left out. Read when Path is set and not refreshed afterwards. Names
// are the file system's bytes, UTF-8 or not, so each opens its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

class FileListBox {
  public:
    // Reads the directory. Throws platform::Error(PathNotFound) when it is
    // missing or not a directory; the list is then left as it was.
    void setPath(const std::string& path);
    const std::string& Path() const { return path_; }

    std::int32_t ListCount() const { return static_cast<std::int32_t>(names_.size()); }
    // The name at `index` (0 is the first). Throws platform::Error
    // (InvalidArgument) for an index outside the list.
    const std::string& List(std::int32_t index) const;

    bool Visible = false;

  private:
    std::string path_;
    std::vector<std::string> names_;
};

// The files of `dir` as the list holds them (for callers without a control).
std::vector<std::string> listFiles(const std::string& dir);
// Lists `dir` now for the listFiles (or the list's setPath) that will ask for
// it next: that one takes this list while the directory is as it was (the
// same device, inode, and modification and change times), and reads it
// afresh otherwise. Gives the list; throws as listFiles does.
const std::vector<std::string>& listFilesAhead(const std::string& dir);

// Orders names as a person reads them: character by character as the lists
// show them (UTF-8; a byte that is not shows as U+FFFD, which sorts after
// the letters), letters of every script without regard to case, exact bytes
// only to break ties. Digits count one by one ("10" before "9").
bool fileNameLess(const std::string& a, const std::string& b);

}  // namespace toolkit
