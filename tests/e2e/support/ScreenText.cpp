/*
 * Turns a screenshot into lower-case words by running tesseract on an enlarged copy.
 * `readScreenText` writes that copy to a temporary directory, reads the program's output through a
 * pipe and passes it to `plainWords`, so expected text put through `plainWords` can be compared
 * with it.
 */
#include "support/ScreenText.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace e2e {
namespace {

// The OCR program, found on the PATH.
std::string ocrProgram() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin", 13 characters long, `at` goes 0, 9, 14 and `end` 8, 13. The `<=` also
    // visits an empty last entry.
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const auto candidate = std::filesystem::path(dirs.substr(at, end - at)) / "tesseract";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return {};
}

}  // namespace

bool screenTextReadable() { return !ocrProgram().empty(); }

std::string plainWords(const std::string& text) {
    std::string words;
    for (const char c : text) {
        // isalnum and tolower are undefined for negative values, which a plain char can hold.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            words += static_cast<char>(std::tolower(byte));
        } else if (!words.empty() && words.back() != ' ') {
            // Only one blank per run, and none at the start: "Wrong, 2 left!" becomes "wrong 2
            // left".
            words += ' ';
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

std::optional<std::string> readScreenText(const QImage& image) {
    const std::string program = ocrProgram();
    if (program.empty() || image.isNull()) return std::nullopt;
    char pattern[] = "/tmp/kova-ocr-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::nullopt;
    const std::filesystem::path dir = pattern;
    // Screen text is small: three times its size, in grey, reads best.
    const QImage large =
        image.convertToFormat(QImage::Format_Grayscale8)
            .scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto png = dir / "shot.png";
    std::optional<std::string> text;
    if (large.save(QString::fromStdString(png.string()))) {
        const std::string command =
            "'" + program + "' '" + png.string() + "' stdout --psm 6 2>/dev/null | head -c 65536";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::string read;
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                read.append(buffer, n);
            }
            if (pclose(pipe) == 0) text = plainWords(read);
        }
    }
    // Reached whether or not saving or reading worked, so the directory never outlasts a normal
    // return.
    std::filesystem::remove_all(dir);
    return text;
}

}  // namespace e2e
