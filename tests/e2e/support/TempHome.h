// A throw-away home directory, so no test touches the real user's files.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/Environment.h"

namespace e2e {

class TempHome {
  public:
    // Makes a fresh directory under GoogleTest's temporary directory with
    // config/, data/, cache/, runtime/ (mode 0700) and work/ in it. Throws
    // std::runtime_error when it cannot.
    TempHome();
    // Restores the process's environment if applyToProcess() changed it,
    // then deletes the directory and everything in it.
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path data() const { return root_ / "data"; }
    // An empty folder for the programs under test to start in: what they
    // show of their working directory is then the same wherever the tree
    // is cloned.
    std::filesystem::path work() const { return root_ / "work"; }

    // HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
    // XDG_RUNTIME_DIR pointing here, for a program under test.
    Environment environment() const;

    // Sets the same entries in this process, so what the test itself reads
    // and writes through the storage code lands in the same files as the
    // programs'. Undone by the destructor.
    void applyToProcess();

  private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace e2e
