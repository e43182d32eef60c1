// File and directory names as the lists keep them: bytes, exactly as the
// file system gives them and as open(2) takes them. A name need not be
// UTF-8 (old cameras, archives, Latin-1 file systems); it is only ever
// decoded to be shown.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace toolkit {

// `path` in normal form, by its text alone: no "." parts, no empty parts
// (doubled slashes), no trailing slash except the root itself, and each
// ".." taking the part before it away. ".." at the root is the root, as the
// file system has it. A relative path stays relative ("" stays "", "a/.."
// is "."); the bytes of each name are kept exactly.
std::string cleanPath(std::string_view path);

// `path` made absolute against the working directory, then in normal form
// as above.
std::string absolutePath(std::string_view path);

// The working directory; "/" when it cannot be read.
std::string workingDirectory();

// Whether `bytes` are valid UTF-8.
bool isUtf8(std::string_view bytes);

// How a name shows to a person: decoded as UTF-8, each byte that cannot be
// decoded shown as the replacement character U+FFFD. For display only: the
// result never goes back to the file system.
QString displayText(std::string_view bytes);

}  // namespace toolkit
