// A temporary home for one test: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME
// point into a fresh directory, and a program directory lies beside them,
// so no test reads or writes the real user's files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Files.h"

// The storage tests read and write the store's files directly.
using fixtures::exists;
using fixtures::mode;
using fixtures::readFile;
using fixtures::writeFile;

// The bytes of a literal, NULs included, without the literal's own end.
template <std::size_t N>
std::string B(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// A registry key path of `parts` parts of one letter each.
inline std::string deepKeyPath(int parts) {
    std::string path = "k";
    for (int i = 1; i < parts; ++i) path += "\\k";
    return path;
}

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the directory of the settings store's file, as a first write would.
    void makeStoreDirectory() const;

    std::string root;
    std::string configHome;
    std::string dataHome;
    std::string programDir;
};
