// The fixture Wayland end-to-end tests start from: sway (or weston) from
// the Debian 13 root, and a throw-away home. Where the root cannot be had,
// every test of it is SKIPPED, saying why.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/Program.h"
#include "support/Sway.h"
#include "support/TempHome.h"
#include "support/Weston.h"

namespace e2e::wayland {

class WaylandTest : public ::testing::Test {
  protected:
    enum class Runs { Sway, Weston };

    // A test on weston derives with `MyTest() : WaylandTest(Runs::Weston) {}`.
    explicit WaylandTest(Runs runs = Runs::Sway) : runs_(runs) {}

    // Skips the test when the root cannot be had, else starts the
    // compositor.
    void SetUp() override;
    // When the test has failed, saves what sway shows as
    // screen-at-failure.png and lists its outputs, in the test's output.
    void TearDown() override;

    // Sway's outputs and extra configuration; a test wanting others
    // overrides this.
    virtual Sway::Options swayOptions() const { return {}; }

    // The compositor's and the home's entries together, for programs under
    // test.
    Environment programEnvironment() const;

    // Starts `path` (a program of the machine, kova for one) as a client of
    // this test's compositor with this test's home, in the home's work
    // folder.
    Program start(const std::filesystem::path& path, std::vector<std::string> args = {},
                  const Environment& extra = {}) const;

    // The compositor running: sway's, or weston's.
    const Compositor& compositor() const;

    TempHome home;
    std::unique_ptr<Sway> sway;      // Runs::Sway
    std::unique_ptr<Weston> weston;  // Runs::Weston

  private:
    Runs runs_;
};

}  // namespace e2e::wayland
