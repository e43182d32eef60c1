// A decoding helper stuck in its start, put in the place of the saver's in
// `programDir`: it never says hello.
#pragma once

#include <filesystem>

namespace e2e {

inline void useHelperThatNeverGreets(const std::filesystem::path& programDir) {
    std::filesystem::remove(programDir / "kova-decoder");
    std::filesystem::create_symlink(ROGUE_DECODER, programDir / "rogue-never-greets");
    std::filesystem::create_symlink("rogue-never-greets", programDir / "kova-decoder");
}

}  // namespace e2e
