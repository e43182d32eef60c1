#include "BenchPictures.h"

#include <QImage>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

std::uint32_t nextRandom(std::uint32_t& state) {
    // xorshift32: cheap, and the same pictures on every run.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A smooth field of colour, a texture of a few periods and fine noise: the
// entropy coder sees about as much as it does in a detailed photograph.
QImage drawPicture(QSize size, unsigned seed) {
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    std::vector<int> col(static_cast<std::size_t>(w) * 3), row(static_cast<std::size_t>(h) * 3);
    const double phase = seed * 0.7;
    for (int x = 0; x < w; ++x) {
        const double t = static_cast<double>(x) / w;
        col[x * 3 + 0] = static_cast<int>(90 * t + 25 * std::sin(x * 0.031 + phase));
        col[x * 3 + 1] = static_cast<int>(60 * std::sin(t * 6.0 + phase) + 12 * std::sin(x * 0.2));
        col[x * 3 + 2] = static_cast<int>(70 * (1 - t) + 20 * std::cos(x * 0.011));
    }
    for (int y = 0; y < h; ++y) {
        const double t = static_cast<double>(y) / h;
        row[y * 3 + 0] = static_cast<int>(60 * std::cos(t * 4.0 + phase) + 15 * std::sin(y * 0.05));
        row[y * 3 + 1] = static_cast<int>(80 * t + 10 * std::cos(y * 0.17));
        row[y * 3 + 2] = static_cast<int>(50 * std::sin(t * 3.0) + 20 * std::sin(y * 0.023));
    }
    std::uint32_t state = 2463534242u ^ (seed * 2654435761u);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int* r = &row[static_cast<std::size_t>(y) * 3];
        for (int x = 0; x < w; ++x) {
            const int* c = &col[static_cast<std::size_t>(x) * 3];
            const std::uint32_t n = nextRandom(state);
            const int nr = static_cast<int>(n % 24) - 12;
            const int ng = static_cast<int>((n >> 8) % 24) - 12;
            const int nb = static_cast<int>((n >> 16) % 24) - 12;
            line[x] = qRgb(std::clamp(100 + c[0] + r[0] + nr, 0, 255),
                           std::clamp(100 + c[1] + r[1] + ng, 0, 255),
                           std::clamp(100 + c[2] + r[2] + nb, 0, 255));
        }
    }
    return image;
}

}  // namespace

std::vector<PictureKind> standardKinds(bool smoke) {
    std::vector<PictureKind> kinds = {
        {"jpeg_24mp", {6000, 4000}, "jpg", 90},
        {"jpeg_24mp_portrait", {4000, 6000}, "jpg", 90},
        {"png_12mp", {4000, 3000}, "png", 50},
        {"webp_12mp", {4000, 3000}, "webp", 90},
        {"jpeg_2mp", {1600, 1200}, "jpg", 90},
        // Sizes whose fit on a 1920x1080 screen falls between two pixels.
        {"jpeg_2mp_odd", {1732, 1155}, "jpg", 90},
        {"portrait_9x16", {1080, 1920}, "jpg", 90},
        {"jpeg_small", {800, 600}, "jpg", 90},
    };
    if (smoke) {
        for (PictureKind& k : kinds) k.size /= 100;
    }
    return kinds;
}

PictureKind kindNamed(const std::string& name, bool smoke) {
    for (const PictureKind& k : standardKinds(smoke)) {
        if (k.name == name) return k;
    }
    throw std::invalid_argument("no picture kind named " + name);
}

void writePicture(const std::string& path, const PictureKind& kind, unsigned seed) {
    const QImage image = drawPicture(kind.size, seed);
    QImageWriter writer(QString::fromStdString(path), kind.format);
    writer.setQuality(kind.quality);
    if (!writer.write(image)) {
        throw std::runtime_error("cannot write " + path + ": " +
                                 writer.errorString().toStdString());
    }
}

std::vector<std::string> writePictures(const std::string& dir, const PictureKind& kind, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        char name[160];
        std::snprintf(name, sizeof name, "%s_%04d.%s", kind.name.c_str(), i, kind.format);
        names.emplace_back(name);
    }
    if (names.empty()) return names;
    // The first on this thread: Qt loads its image plugins as the first
    // writer asks for one, and writers that all start at once on several
    // threads left a corrupted heap behind (Qt 6.4).
    writePicture(dir + "/" + names[0], kind, 1);
    // Each large picture takes a second or so to encode; draw them side by
    // side, at most a few at a time so their full-size images fit in memory.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<std::size_t> next{1};
    std::atomic<bool> failed{false};
    std::string failure;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < names.size(); i = next++) {
                try {
                    writePicture(dir + "/" + names[i], kind, static_cast<unsigned>(i + 1));
                } catch (const std::exception& e) {
                    if (!failed.exchange(true)) failure = e.what();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    if (failed) throw std::runtime_error(failure);
    return names;
}

}  // namespace bench
