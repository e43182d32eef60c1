// Replacing a file so that readers see either the old file or the new one,
// never a part.
#pragma once

#include <chrono>
#include <string>

namespace platform {

struct ReplaceOutcome {
    // 0 when the file was replaced; else the errno of the step that failed.
    int error = 0;
    // Whether the temporary file beside `path` could be made, i.e. whether a
    // failure came from writing rather than from creating.
    bool created = false;
};

// Writes `bytes` to a temporary file beside `path` (mode 0600), flushes it to
// disk, renames it over `path` and flushes the directory. On failure the
// temporary file is removed and `path` is as it was.
ReplaceOutcome replaceFile(const std::string& path, const std::string& bytes);

// Removes the temporary files replaceFile(path, ...) leaves beside `path`
// when it is killed before its rename: regular files of this user named
// `path`, a dot and six letters or digits, last written `olderThan` ago or
// longer. A younger one may be a replacement under way in another program,
// and is left alone, as is every other name. Gives how many it removed.
int removeLeftTemporaries(const std::string& path, std::chrono::seconds olderThan);

// Appends what `fd` holds to `out`: to its end, or with `firstLine` only up
// to (not including) the first CR or LF. Gives 0, or the errno of a failed
// read.
int readText(int fd, std::string& out, bool firstLine = false);

}  // namespace platform
