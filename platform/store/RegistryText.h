// The text of the registry store's file, as registry export files have it:
//
//     REGEDIT4
//
//     [HKEY_CURRENT_USER\Software\KOVA]
//     "PicturePath"="/home/anna/Pictures"
//     "ChangeTime"=dword:0000000a
//     "Other"=hex(7):61,00,00
//
// A REG_SZ is written in the quoted form only when that form gives back the
// same bytes (printable ASCII ended by exactly one NUL); any other text, and
// every type without a form of its own, is written as hex(N), so every byte
// survives. Reading takes hand-written files too: CR LF line ends, blanks
// around the parts of a line, ";" comment lines after the header, hex lists
// continued on the next line after a backslash.
//
// Both directions take time in proportion to the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "RegistryModel.h"

namespace platform::registry {

// The values a read keeps. The keys are always read whole, and every line is
// checked whatever is kept.
struct Keep {
    enum class Which { Every, One, None };
    Which which = Which::Every;
    // With Which::One: the key's path and the value's name, compared
    // without regard to ASCII case.
    std::string_view keyPath;
    std::string_view valueName;

    static Keep every() { return {}; }
    static Keep none() { return {Which::None, {}, {}}; }
    static Keep one(std::string_view keyPath, std::string_view valueName) {
        return {Which::One, keyPath, valueName};
    }
};

struct ParseError {
    std::size_t line;  // counted from 1
    std::string what;
};

// Reads the store's text into `keys`, which start empty. Gives the first
// line that does not parse; `keys` then holds what came before it.
std::optional<ParseError> readStoreText(std::string_view text, Keys& keys, Keep keep);

// The store's text for `keys`; none when it would be larger than
// LargestStore.
std::optional<std::string> storeText(const Keys& keys);

}  // namespace platform::registry
