// The stand-in decoding helper (tests/helper/RogueDecoder.cpp) put in the
// place of one of the saver's helpers in `programDir`: a link named for
// what it is to do ("rogue-MODE"), and the helper's name a link to that,
// by which the stand-in finds its mode.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

inline void useRogueHelper(const std::filesystem::path& programDir, const std::string& mode,
                           const std::string& helper = "kova-decoder") {
    const std::string named = "rogue-" + mode;
    std::filesystem::remove(programDir / named);
    std::filesystem::create_symlink(ROGUE_DECODER, programDir / named);
    std::filesystem::remove(programDir / helper);
    std::filesystem::create_symlink(named, programDir / helper);
}

// One stuck in its start: it never says hello.
inline void useHelperThatNeverGreets(const std::filesystem::path& programDir) {
    useRogueHelper(programDir, "never-greets");
}

}  // namespace e2e
