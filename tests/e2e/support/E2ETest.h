// The fixture most end-to-end tests start from: a private X server, a
// connection to look at it, input, and a throw-away home.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
    // On an Xvfb started with `serverArgs` as well.
    E2ETest(XServer::Size size, std::vector<std::string> serverArgs);
    // The programs under test show on a nested server (Xephyr) in a window
    // of an Xvfb of `hostSize`; x, screen, windows and input look at the
    // nested one.
    E2ETest(XServer::Size hostSize, XServer::Nested nested);

    // When the test has failed, saves the screen as screen-at-failure.png
    // and lists the windows, both in the test's output.
    void TearDown() override;

    // The server's and the home's entries together, for programs under test.
    Environment programEnvironment() const;

    // Starts `path` on this test's server with this test's home, in the
    // home's work folder.
    Program start(const std::filesystem::path& path, std::vector<std::string> args = {},
                  const Environment& extra = {}) const;

    // The server the programs under test show on.
    const XServer& shown() const { return nested ? *nested : server; }

    XServer server;
    std::unique_ptr<XServer> nested;
    XConnection x;
    Screen screen;
    Windows windows;
    Input input;
    TempHome home;
};

}  // namespace e2e
