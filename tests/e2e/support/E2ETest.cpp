/*
 * Builds the fixture from the server up and starts programs against it. Members initialise in
 * declaration order, so the servers must stay declared before the connection, and the connection
 * before the screen, windows and input that use it.
 */
#include "support/E2ETest.h"

#include <iostream>
#include <utility>

#include "support/Pixels.h"

namespace e2e {

E2ETest::E2ETest(XServer::Size size) : E2ETest(size, std::vector<std::string>{}) {}

E2ETest::E2ETest(XServer::Size size, std::vector<std::string> serverArgs)
    : server(size, std::move(serverArgs)), x(server.display()), screen(x), windows(x), input(x) {}

E2ETest::E2ETest(XServer::Size hostSize, XServer::Nested nestedServer)
    : server(hostSize),
      nested(std::make_unique<XServer>(server, std::move(nestedServer))),
      x(nested->display()),
      screen(x),
      windows(x),
      input(x) {}

void E2ETest::TearDown() {
    if (!HasFailure()) return;
    // Grabbing can itself throw, for instance when the server has died; the test's own failure
    // must still be what gets reported.
    try {
        std::cerr << "screen at failure: " << saveDebugPng(screen.grab(), "screen-at-failure")
                  << "\n";
        for (const auto& w : windows.topLevel()) std::cerr << "  " << describe(w) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "could not record the screen at failure: " << e.what() << "\n";
    }
}

Environment E2ETest::programEnvironment() const {
    // The home's entries win over the server's on a clash, and in start() `extra` wins over both.
    return merged(shown().environment(), home.environment());
}

Program E2ETest::start(const std::filesystem::path& path, std::vector<std::string> args,
                       const Environment& extra) const {
    return Program(path, std::move(args), merged(programEnvironment(), extra), home.work());
}

}  // namespace e2e
