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
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/RegistryModel.h"

namespace platform::registry {

struct ParseError {
    std::size_t line;  // counted from 1
    std::string what;
};

// Reads the store's text into `keys`, which start empty. Gives the first
// line that does not parse.
std::optional<ParseError> readStoreText(std::string_view text, Keys& keys);

// The store's text for `keys`.
std::string storeText(const Keys& keys);

}  // namespace platform::registry
