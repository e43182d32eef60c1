// Where the programs under test are and where a test leaves its files.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// The build's program directory (KOVA_BIN_DIR), where kova and options land
// side by side.
std::filesystem::path binDir();
std::filesystem::path kovaPath();
// The saver's decoding helpers, which it looks for beside itself: the light
// one, and the one for every format.
std::filesystem::path decoderPath();
std::filesystem::path fullDecoderPath();
std::filesystem::path optionsPath();

// A directory for the running test's logs and debugging pictures, created on
// first use: <top>/kova-e2e/<Suite.Test>-<pid>, where <top> is
// $KOVA_E2E_ARTIFACTS (CTest sets it to <build>/e2e-artifacts) or else
// GoogleTest's temporary directory. It is left in place after the test so a
// failure can be looked into.
std::filesystem::path artifactDir();

// A file name made only of letters, digits, '.', '-' and '_' from `text`.
std::string safeFileName(const std::string& text);

}  // namespace e2e
