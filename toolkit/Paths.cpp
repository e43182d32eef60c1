/*
 * Normalises path text, reads the working directory and decodes names for display. absolutePath
 * joins a relative path to workingDirectory and passes the result through cleanPath, which never
 * touches the file system. Names stay bytes until displayText turns them into a QString.
 */
#include "toolkit/Paths.h"

#include <unistd.h>

#include <QStringDecoder>
#include <cerrno>
#include <vector>

namespace toolkit {

std::string cleanPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." can't be cancelled by the next: "../../a" stays whole, while "/a/b/../c"
            // becomes "/a/c".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            // Above the root there is only the root; above a relative
            // path's start the ".." has to stay.
            if (absolute) continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return absolute ? "/" : path.empty() ? "" : ".";
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

std::string workingDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer too small is retried, doubling from 4096 bytes; the last attempt has 2
        // MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return cleanPath(path);
    // An empty path gives the working directory; the doubled slash after a root directory is
    // cleaned away.
    return cleanPath(workingDirectory() + "/" + std::string(path));
}

bool isUtf8(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end an error, not input awaiting more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs on conversion to QString, so this must precede hasError().
    [[maybe_unused]] const QString decoded =
        utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !utf8.hasError();
}

QString displayText(std::string_view bytes) {
    // Qt's UTF-8 decoder puts U+FFFD in place of what it cannot decode.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace toolkit
