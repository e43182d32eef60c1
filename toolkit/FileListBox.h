// The list of a directory's files: names without directory, sorted, hidden
// files left out. Read when Path is set and not refreshed afterwards. Names
// are the file system's bytes, UTF-8 or not, so each opens its file. With
// Subfolders on, the files of every folder below are listed too, by their
// paths under the directory ("2019/june/IMG_0001.JPG").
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
    // Whether the next setPath lists the folders below as well.
    void setSubfolders(bool subfolders) { subfolders_ = subfolders; }

    std::int32_t ListCount() const { return static_cast<std::int32_t>(names_.size()); }
    // The name at `index` (0 is the first). Throws platform::Error
    // (InvalidArgument) for an index outside the list.
    const std::string& List(std::int32_t index) const;

    bool Visible = false;

  private:
    std::string path_;
    std::vector<std::string> names_;
    bool subfolders_ = false;
};

// The files of `dir` as the list holds them (for callers without a control).
std::vector<std::string> listFiles(const std::string& dir);
// Lists `dir` now, with `subfolders` as listTree does, for the listFiles
// or listTree (or the list's setPath) that will ask for it next: that one
// takes this list while every folder read for it is as it was (the same
// device, inode, and modification and change times; one passed over as it
// was), and reads it afresh otherwise, as it does when asked for the other
// kind of list. Gives the list; throws as listFiles or listTree does.
const std::vector<std::string>& listFilesAhead(const std::string& dir, bool subfolders = false);

// The files of `dir` and of every folder below it, each by its path under
// `dir`: the folder's own files first, then each of its folders in turn, in
// the order the files are in, each with all that is below it. Folders and
// files whose names start with a dot are left out; symbolic links are
// followed, but a folder already listed (a link back up the tree, or two
// links to one folder) is not listed again, and a folder that cannot be
// read is passed over. Throws platform::Error(PathNotFound) only when `dir`
// itself cannot be read.
std::vector<std::string> listTree(const std::string& dir);

// Orders names as a person reads them: character by character as the lists
// show them (UTF-8; a byte that is not shows as U+FFFD, which sorts after
// the letters), letters of every script without regard to case, exact bytes
// only to break ties. Digits count one by one ("10" before "9").
bool fileNameLess(const std::string& a, const std::string& b);

}  // namespace toolkit
