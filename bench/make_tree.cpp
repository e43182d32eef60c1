// Makes a directory of many picture files for the listing benchmarks.
//
//   make_tree DIR FILES FOLDERS
//
// FILES hard links to a few small JPEGs, in DIR itself when FOLDERS is 0,
// else spread over FOLDERS folders below it (BenchTree.h). DIR is made when
// missing.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "BenchTree.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_tree DIR FILES FOLDERS\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        bench::makePictureTree(argv[1], std::stoi(argv[2]), std::stoi(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_tree: %s\n", e.what());
        return 1;
    }
    return 0;
}
