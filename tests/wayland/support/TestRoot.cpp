/*
 * Decides whether the Wayland tests can run from the prepared root, keeps that root from being
 * remade meanwhile, and builds the command that runs a program in it. rootUnavailable() compares
 * the root's stamp with one worked out from the package list. That check takes no lock, so a
 * RootLease has to be held for as long as a program runs from the root. inRoot() only fills in a
 * Launch for the enter-root script and starts nothing.
 */
#include "support/TestRoot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/Wait.h"

#if !defined(KOVA_WAYLAND_ROOT) || !defined(KOVA_WAYLAND_PACKAGES) || !defined(KOVA_ENTER_ROOT)
#error "the Wayland harness is told where the root, its package list and enter-root.sh are"
#endif

namespace e2e::wayland {
namespace {

// A file that cannot be opened reads as empty text, so a missing package list gives a stamp of the
// suite line alone.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What make-root.sh writes into the root's stamp for the package list: the
// suite, then the packages sorted bytewise, one a line.
std::string wantedStamp() {
    // The set folds a package listed twice into one line: "sway", "foot", "sway" give
    // "trixie\nfoot\nsway\n".
    std::set<std::string> packages;
    std::stringstream list(readText(KOVA_WAYLAND_PACKAGES));
    for (std::string line; std::getline(list, line);) {
        std::erase_if(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
        if (!line.empty() && line[0] != '#') packages.insert(line);
    }
    std::string stamp = "trixie\n";
    for (const auto& name : packages) stamp += name + "\n";
    return stamp;
}

}  // namespace

std::filesystem::path rootPath() { return KOVA_WAYLAND_ROOT; }

std::optional<std::string> rootUnavailable() {
    if (geteuid() != 0) {
        return "the Wayland tests run sway from a Debian 13 root through chroot and mounts, "
               "which only root may (CI runs as root)";
    }
    const auto stamp = rootPath() / "etc/kova-test-root";
    if (!std::filesystem::exists(stamp)) {
        return "no Debian 13 root at " + rootPath().string() +
               ": the test wayland_root makes it, and says why it could not";
    }
    if (readText(stamp) != wantedStamp()) {
        return "the Debian 13 root at " + rootPath().string() + " was made for another list than " +
               std::string(KOVA_WAYLAND_PACKAGES) + ": the test wayland_root makes it anew";
    }
    return std::nullopt;
}

RootLease::RootLease() {
    const auto lock = rootPath().string() + ".lock";
    // Without O_CREAT the lock file has to exist already. O_CLOEXEC keeps it from programs started
    // meanwhile: a flock lasts until every copy of its descriptor is closed.
    fd_ = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + lock + ": " + std::strerror(errno));
    // A maker holds it alone while it makes the root: minutes at most.
    if (!waitUntil([&] { return flock(fd_, LOCK_SH | LOCK_NB) == 0; }, std::chrono::minutes(10),
                   100ms)) {
        // The destructor does not run for a constructor that throws.
        close(fd_);
        throw std::runtime_error(lock + " stayed taken by a maker of the root");
    }
}

RootLease::~RootLease() {
    if (fd_ >= 0) close(fd_);
}

Program::Launch inRoot(const std::filesystem::path& shared, const Environment& env,
                       const std::string& program, const std::vector<std::string>& args) {
    Program::Launch launch;
    launch.path = KOVA_ENTER_ROOT;
    launch.args = {rootPath().string(), shared.string()};
    for (const auto& [name, value] : env) launch.args.push_back(name + "=" + value);
    launch.args.push_back(program);
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.logName = std::filesystem::path(program).filename().string();
    return launch;
}

}  // namespace e2e::wayland
