// Draws a directory of benchmark pictures.
//
//   make_pictures DIR KIND COUNT [--smoke]
//
// KIND is one of the show benchmark's kinds (jpeg_24mp, jpeg_24mp_portrait,
// png_12mp, webp_12mp, jpeg_2mp, jpeg_2mp_odd, portrait_9x16, jpeg_small);
// DIR is made when missing.
// --smoke draws them tiny.
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "BenchPictures.h"

int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_pictures DIR KIND COUNT [--smoke]\nkinds:");
        for (const auto& k : bench::standardKinds()) std::fprintf(stderr, " %s", k.name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    try {
        const bench::PictureKind kind = bench::kindNamed(args[1], smoke);
        const int count = std::stoi(args[2]);
        std::filesystem::create_directories(args[0]);
        bench::writePictures(args[0], kind, count);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
