// Which error a call fails with, so that a test names the error it expects
// in one line.
#pragma once

#include <cstdint>
#include <utility>

#include "Error.h"

namespace fixtures {

// The number of the platform::Error that `f` throws; 0 when it throws none.
// Any other exception passes.
template <typename F>
std::uint32_t errorNumber(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const platform::Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace fixtures
