// Conversions between text and numbers as the programs' handlers use them.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

// Text to a double in the user's number format ('.' always, or the locale's
// decimal separator); blanks at either end are allowed. Throws
// platform::Error(TypeMismatch) for empty or non-numeric text.
double CDbl(const std::string& text);

// The shortest text that reads back as the same double ("2500", "2.5", "-1").
std::string CStr(double value);

// Rounds to the nearest whole number, halves to even. Throws
// platform::Error(Overflow) when the result leaves the type's range.
std::int32_t CLng(double value);
std::int16_t CInt(double value);
// Text to a whole number: CDbl, then rounding as above.
std::int16_t CInt(const std::string& text);

}  // namespace toolkit
