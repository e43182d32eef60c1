// The fixture most end-to-end tests start from: a private X server, a
// connection to look at it, input, and a throw-away home.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Environment.h"
#include "support/Input.h"
#include "support/Program.h"
#include "support/Screen.h"
#include "support/TempHome.h"
#include "support/Windows.h"
#include "support/XConnection.h"
#include "support/XServer.h"

namespace e2e {

class E2ETest : public ::testing::Test {
  protected:
    // A test wanting another screen size derives with its own default
    // constructor: `MyTest() : E2ETest({800, 600}) {}`.
    E2ETest() : E2ETest(XServer::Size{}) {}
    explicit E2ETest(XServer::Size size);

    // When the test has failed, saves the screen as screen-at-failure.png
    // and lists the windows, both in the test's output.
    void TearDown() override;

    // The server's and the home's entries together, for programs under test.
    Environment programEnvironment() const;

    // Starts `path` on this test's server with this test's home.
    Program start(const std::filesystem::path& path, std::vector<std::string> args = {},
                  const Environment& extra = {}) const;

    XServer server;
    XConnection x;
    Screen screen;
    Windows windows;
    Input input;
    TempHome home;
};

}  // namespace e2e
