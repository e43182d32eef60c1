// Files a test writes and reads back byte for byte.
#pragma once

#include <QByteArray>
#include <concepts>
#include <string>
#include <string_view>

namespace fixtures {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes `bytes` to `path`, replacing what it held. Throws
// std::runtime_error when it cannot.
void writeFile(const std::string& path, std::string_view bytes);
// The same for the bytes Qt gives (a picture made at test time). A template,
// so that a literal is taken as text, not made a QByteArray.
template <std::same_as<QByteArray> Bytes>
void writeFile(const std::string& path, const Bytes& bytes) {
    writeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Whether anything is at `path`, a link that points nowhere included.
bool exists(const std::string& path);
// The permission bits of the file or directory at `path`; 0 when there is
// none.
unsigned mode(const std::string& path);

}  // namespace fixtures
