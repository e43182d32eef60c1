// The Debian 13 root the Wayland tests run their compositors from, and
// running a program in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/Program.h"

namespace e2e::wayland {

// Where the root is: KOVA_WAYLAND_ROOT as configured (a cache outside the
// source tree, /var/cache/kova-test/trixie-sway unless told otherwise).
std::filesystem::path rootPath();

// Why no Wayland test can run here, or nullopt when one can: the tests run
// as root (chroot, mounts), and the root is made for this tree's package list
// (the test wayland_root makes it).
std::optional<std::string> rootUnavailable();

// Holds the root's lock shared while a compositor runs from it, so that no
// maker removes or remakes the root under it.
class RootLease {
  public:
    // Waits for a maker that is at work. Throws std::runtime_error when the
    // lock cannot be had.
    RootLease();
    ~RootLease();
    RootLease(const RootLease&) = delete;
    RootLease& operator=(const RootLease&) = delete;

  private:
    int fd_ = -1;
};

// How to start `program` with `args` inside the root: in a mount namespace of
// its own (the machine's /proc, /sys and /dev, an empty /tmp, and `shared` at
// /run/kova), with only the entries of `env` and a PATH for environment. Its
// logs are named after `program`.
Program::Launch inRoot(const std::filesystem::path& shared, const Environment& env,
                       const std::string& program, const std::vector<std::string>& args);

}  // namespace e2e::wayland
