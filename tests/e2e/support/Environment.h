// Environment entries handed to a program under test.
#pragma once

#include <map>
#include <string>

namespace e2e {

// Name → value. A program started with one sees the test's own environment
// with these entries added or replaced.
using Environment = std::map<std::string, std::string>;

// `base` with every entry of `extra` added, `extra` winning on a clash.
inline Environment merged(Environment base, const Environment& extra) {
    for (const auto& [name, value] : extra) base[name] = value;
    return base;
}

}  // namespace e2e
