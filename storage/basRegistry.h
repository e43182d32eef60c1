// The settings store: one named value of a registry key at a time, read and
// written as text. Numeric text is stored as a REG_DWORD, any other text as
// a REG_SZ; reading turns either back into text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Registry.h"

namespace basRegistry {

// The key under HKEY_CURRENT_USER that holds the programs' settings.
inline constexpr const char* KovaKey = "Software\\KOVA";

// The value `valueName` of the key `keyPath` below `root`, as text:
// a REG_SZ gives its bytes up to the first NUL (all of them when there is
// none), a REG_DWORD the decimal text of its signed 32-bit value; any other
// type, a missing value, a missing key or a failed read give the empty text.
// Opens and closes the key; creates nothing.
// Throws platform::Error(err::Overflow) when the first NUL of a REG_SZ lies
// beyond character 32,767 (the position is kept in 16 signed bits).
std::string QueryValue(platform::HKEY root, const std::string& keyPath,
                       const std::string& valueName);

// Stores `valueText` as the value `valueName` of the key `keyPath` below
// `root`, creating the key if needed. Numeric text (see IsNumeric) becomes a
// REG_DWORD of the signed 32-bit integer it denotes, a fraction rounded to
// the nearest integer, halves to even. Other text becomes a REG_SZ: the text
// without blanks (spaces) at either end, followed by one NUL.
// Throws platform::Error(err::Overflow) when numeric text lies outside the
// signed 32-bit range; nothing is written then.
// Throws platform::Error(err::PermissionDenied) when the store may not be
// written, and platform::Error(err::PathFileAccess) when it cannot be
// written for another reason (a damaged store file among them); the
// description names the file and, for a damaged one, the line. A failed
// write is never passed off as saved.
void SetValue(platform::HKEY root, const std::string& keyPath, const std::string& valueName,
              const std::string& valueText);

// Whether `text` is a number in the user's number format, blanks (spaces)
// at either end aside: an optional sign, decimal digits with an optional
// decimal separator and fraction (at least one digit in all), and an
// optional exponent ("e" or "E", an optional sign, digits). The empty text
// and a text of blanks only are not numbers.
bool IsNumeric(std::string_view text);
bool IsNumeric(std::string_view text, std::string_view decimalSeparator);

// The numeric `text` as a signed 32-bit integer, rounded to the nearest,
// halves to even. Throws platform::Error(err::Overflow) outside the signed
// 32-bit range and platform::Error(err::TypeMismatch) for text that is not
// numeric.
std::int32_t ToInt32(std::string_view text, std::string_view decimalSeparator);

// The user's decimal separator.
std::string DecimalSeparator();

}  // namespace basRegistry
