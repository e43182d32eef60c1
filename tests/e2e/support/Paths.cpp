/*
 * Locates the built programs under a directory fixed at compile time and gives the running test a
 * directory of its own for logs and pictures. artifactDir() builds that directory's name from the
 * GoogleTest suite, test and pid, passing the test's name through safeFileName(). It clears out
 * what ended runs of the same test left before it creates its own. Nothing is cached, so each call
 * repeats the lookup and the clearing.
 */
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
        // The name of a parameterised test holds slashes: "All/Suite.Case/0" becomes
        // "All_Suite.Case_0", one path component. `c` is unsigned because std::isalnum is
        // undefined for negative values.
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
    // The pid keeps parallel runs of one test apart. What an earlier run of
    // the same test left goes, once its process has ended: the tree holds
    // the last run of each test, however often the suite runs.
    const std::string prefix = safeFileName(test + "-");
    const std::string own = std::to_string(getpid());
    const std::filesystem::path all = top / "kova-e2e";
    std::error_code error;
    // With an error code, a directory that does not exist yet gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(all, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string pid = name.substr(prefix.size());
        // Only a rest made wholly of digits can be a pid; anything else that shares the prefix is
        // left alone.
        if (pid == own || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!std::filesystem::exists("/proc/" + pid, error)) std::filesystem::remove_all(entry, error);
    }
    auto dir = all / (prefix + own);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace e2e
