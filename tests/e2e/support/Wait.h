// Waiting for a condition that something outside the test brings about.
#pragma once

#include <chrono>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

// Polls `condition` every `interval` until it holds or `timeout` has passed,
// and checks it once more at the deadline, so a slow machine only makes the
// wait longer, never wrong. Returns whether it held.
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 20ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(interval);
    }
    return static_cast<bool>(condition());
}

}  // namespace e2e
