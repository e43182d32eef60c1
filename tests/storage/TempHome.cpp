/*
 * Builds a directory tree for one test and points the environment at it, then removes it
 * afterwards. The config and data directories are only named, not made, so a test can meet a home
 * where nothing was stored.
 */
#include "TempHome.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

void TempHome::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kova-storage-test-XXXXXX";
    // mkdtemp fills in the X's in place, so `pattern` is the real path from here on.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    configHome = root + "/config";
    dataHome = root + "/data";
    programDir = root + "/bin";
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(programDir);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("LC_ALL", "C", 1);
}

void TempHome::TearDown() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        // Opened up before the iterator descends, or a directory a test had locked could not be
        // emptied.
        if (entry.is_directory()) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(root, ec);
}

void TempHome::makeStoreDirectory() const {
    ASSERT_EQ(mkdir(configHome.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((configHome + "/kova").c_str(), 0700), 0);
}
