// Pictures for the benchmarks, drawn on the spot: camera-sized JPEGs, large
// PNGs and WebPs and small JPEGs with enough detail that decoding them costs
// what a photograph of that size costs.
#pragma once

#include <QSize>
#include <string>
#include <vector>

namespace bench {

struct PictureKind {
    std::string name;    // e.g. "jpeg_24mp"; also the files' suffix-free stem
    QSize size;          // in pixels, as stored
    const char* format;  // "jpg", "png" or "webp"
    int quality;         // the writer's quality
};

// The kinds the show benchmark runs over: 24-megapixel JPEGs (landscape and
// portrait), a large PNG, a large lossy WebP, a 2-megapixel JPEG (a little
// more than the screen) and a small JPEG. `smoke`
// shrinks each to a few dozen pixels for runs that only check the benchmark
// still works.
std::vector<PictureKind> standardKinds(bool smoke = false);
// The kind named `name` among standardKinds(); throws std::invalid_argument.
PictureKind kindNamed(const std::string& name, bool smoke = false);

// Writes one picture of `kind` to `path`; `seed` varies its content.
// Throws std::runtime_error when it cannot be written.
void writePicture(const std::string& path, const PictureKind& kind, unsigned seed);

// Writes `count` pictures of `kind` into `dir` (which must exist), named
// <kind>_0001.<format> and on, drawing several at once. Returns the names.
std::vector<std::string> writePictures(const std::string& dir, const PictureKind& kind, int count);

}  // namespace bench
