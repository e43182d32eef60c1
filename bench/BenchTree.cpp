/*
 * Builds a large picture directory cheaply: a few real JPEGs are written first, then the folders,
 * then hard links to those JPEGs under generated names. Names and places depend on the picture's
 * number alone, while a shuffle decides the order of creation.
 */
#include "BenchTree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "BenchPictures.h"

namespace bench {
namespace {

// The number is part of every pattern, which keeps names distinct. For i = 2 the result is
// "PXL_20020303_000000074.jpg", the last part being 2 * 37.
std::string fileName(int i) {
    char name[96];
    switch (i % 4) {
        case 0:
            std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
            break;
        case 1:
            std::snprintf(name, sizeof name, "DSC%07d.jpg", i);
            break;
        case 2:
            std::snprintf(name, sizeof name, "PXL_%04d%02d%02d_%09d.jpg", 2000 + i % 24, 1 + i % 12,
                          1 + i % 28, i * 37);
            break;
        default:
            std::snprintf(name, sizeof name, "Holiday at the sea, day %d - picture %d.jpeg", i % 30,
                          i);
            break;
    }
    return name;
}

// Days stop at 28 so that the date exists in any month; folder 7 becomes "2007-08-08 Garden 7".
std::string folderName(int i) {
    static const char* const what[] = {"Holiday", "Birthday", "Garden", "Hiking", "Family"};
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %s %d", 2000 + i % 24, 1 + i % 12, 1 + i % 28,
                  what[i % 5], i);
    return name;
}

}  // namespace

void makePictureTree(const std::string& dir, int files, int folders) {
    // A file system allows only so many links to one file.
    constexpr int LinksPerSource = 50'000;
    std::vector<std::string> sources;
    // The <= gives one source even for zero files; 120000 files get three.
    for (int i = 0; i <= files / LinksPerSource; ++i) {
        sources.push_back(dir + "/.source" + std::to_string(i) + ".jpg");
        writePicture(sources.back(), kindNamed("jpeg_small"), 1);
    }
    std::vector<std::string> places{dir};
    for (int f = 0; f < folders; ++f) {
        places.push_back(dir + "/" + folderName(f));
        std::filesystem::create_directory(places.back());
    }
    // With folders, dir itself drops out and gets no visible pictures; without them it stays, so
    // the modulo below never divides by zero.
    if (folders > 0) places.erase(places.begin());
    std::vector<int> order(static_cast<std::size_t>(files));
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed repeats the same order on each run with the same standard library.
    std::shuffle(order.begin(), order.end(), std::mt19937(20240521));
    std::size_t made = 0;
    auto makeLink = [&](const std::string& path) {
        const std::string& source = sources[made++ % sources.size()];
        // link() does not replace an existing name, so a directory already filled this way makes
        // it throw.
        if (link(source.c_str(), path.c_str()) != 0)
            throw std::runtime_error("cannot link " + path);
    };
    for (int i : order) {
        const std::string& place = places[static_cast<std::size_t>(i) % places.size()];
        makeLink(place + "/" + fileName(i));
        // Multiples of 100 are also multiples of 4, so these take the first name pattern, as in
        // ".IMG_000100.JPG.thumb".
        if (i % 100 == 0) makeLink(place + "/." + fileName(i) + ".thumb");
    }
    std::filesystem::create_directory(dir + "/.thumbnails");
}

}  // namespace bench
