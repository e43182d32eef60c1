#include "support/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#ifndef KOVA_BIN_DIR
#error "KOVA_BIN_DIR must name the build's program directory"
#endif

namespace e2e {

std::filesystem::path binDir() { return KOVA_BIN_DIR; }
std::filesystem::path kovaPath() { return binDir() / "kova"; }
std::filesystem::path decoderPath() { return binDir() / "kova-decoder"; }
std::filesystem::path fullDecoderPath() { return binDir() / "kova-decoder-all"; }
std::filesystem::path optionsPath() { return binDir() / "options"; }

std::string safeFileName(const std::string& text) {
    std::string name;
    for (unsigned char c : text) {
        name += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    }
    return name.empty() ? std::string("_") : name;
}

std::filesystem::path artifactDir() {
    const char* chosen = std::getenv("KOVA_E2E_ARTIFACTS");
    std::filesystem::path top = chosen && *chosen ? std::filesystem::path(chosen)
                                                  : std::filesystem::path(::testing::TempDir());
    std::string test = "outside-a-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
    }
    // The pid keeps parallel and repeated runs of one test apart.
    auto dir = top / "kova-e2e" / safeFileName(test + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace e2e
