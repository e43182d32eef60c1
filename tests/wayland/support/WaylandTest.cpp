/*
 * Brings up one compositor per test, hands its clients their environment, and reports on sway when
 * the test fails. SetUp() either ends the test before anything starts or fills exactly one of sway
 * and weston; compositor() goes by which of the two is set. start() therefore needs a SetUp() that
 * went through, since its environment includes the compositor's entries.
 */
#include "support/WaylandTest.h"

#include <iostream>

#include "NeedsRoot.h"
#include "support/Pixels.h"
#include "support/TestRoot.h"

namespace e2e::wayland {

void WaylandTest::SetUp() {
    if (const auto why = rootUnavailable()) {
        // Where everything is to run as root, as in CI, a test left unrun fails.
        if (fixtures::rootTestsMustRun()) GTEST_FAIL() << *why;
        // GTEST_FAIL and GTEST_SKIP both return from SetUp(), but TearDown() still runs, with both
        // pointers null.
        GTEST_SKIP() << *why;
    }
    if (runs_ == Runs::Sway) {
        sway = std::make_unique<Sway>(swayOptions());
    } else {
        weston = std::make_unique<Weston>();
    }
}

void WaylandTest::TearDown() {
    if (!HasFailure() || !sway || !sway->running()) return;
    try {
        std::cout << "sway's outputs at the failure:\n";
        for (const auto& output : sway->outputs()) {
            std::cout << "  " << output.name << (output.active ? "" : " (inactive)") << " at "
                      << output.rect.x() << "," << output.rect.y() << " " << output.rect.width()
                      << "x" << output.rect.height() << " scale " << output.scale << "\n";
        }
        std::cout << "what they show: " << saveDebugPng(sway->screenshot(), "screen-at-failure")
                  << "\n";
    } catch (const std::exception& e) {
        // Caught here because an exception leaving TearDown() would count as a second failure
        // beside the real one.
        std::cout << "no picture of sway at the failure: " << e.what() << "\n";
    }
}

const Compositor& WaylandTest::compositor() const {
    if (sway) return *sway;
    if (weston) return *weston;
    throw std::logic_error("no compositor runs (the test was skipped)");
}

Environment WaylandTest::programEnvironment() const {
    return merged(home.environment(), compositor().environment());
}

Program WaylandTest::start(const std::filesystem::path& path, std::vector<std::string> args,
                           const Environment& extra) const {
    return Program(path, std::move(args), merged(programEnvironment(), extra), home.work());
}

}  // namespace e2e::wayland
