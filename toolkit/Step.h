// The two ways a handler meets failures of the platform and toolkit services.
//
// Resume-next: each statement runs through Step(); a failing one is skipped
// and the handler goes on with the next. Jump-to-handler: a try around the
// steps, the recovery in the catch.
#pragma once

#include <exception>
#include <utility>

#include "Error.h"

namespace toolkit {

// Runs one statement; gives false when it failed with a platform error.
template <class F>
bool Step(F&& statement) {
    try {
        std::forward<F>(statement)();
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

// Runs a handler on behalf of the event loop: nothing may escape into Qt.
// Anything else (a test's stand-in for the end of the process) passes.
template <class F>
void Dispatch(F&& handler) noexcept(false) {
    try {
        std::forward<F>(handler)();
    } catch (const platform::Error&) {
    } catch (const std::exception&) {
    }
}

}  // namespace toolkit
