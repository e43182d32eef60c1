/*
 * Turns text into doubles, and doubles into text or whole numbers. CInt on text passes through
 * CDbl and then roundToInt, so unreadable text gives TypeMismatch while a number too large for the
 * type gives Overflow.
 */
#include "toolkit/Conversions.h"

#include <QLocale>
#include <QString>
#include <charconv>
#include <cmath>
#include <limits>

#include "Error.h"

namespace toolkit {
namespace {
[[noreturn]] void typeMismatch() {
    throw platform::Error(platform::err::TypeMismatch, "Type mismatch");
}

template <class Int>
Int roundToInt(double value) {
    if (!std::isfinite(value)) throw platform::Error(platform::err::Overflow, "Overflow");
    const double r = std::nearbyint(value);  // default rounding: halves to even
    // Checked after rounding and before the cast, which is undefined out of range: for 16 bits,
    // 32767.4 becomes 32767 and passes, 32767.5 becomes 32768 and throws.
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw platform::Error(platform::err::Overflow, "Overflow");
    }
    return static_cast<Int>(r);
}
}  // namespace

double CDbl(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.isEmpty()) typeMismatch();
    bool ok = false;
    double value = QLocale::c().toDouble(trimmed, &ok);
    // Tried second, so "1.500" is 1.5 even where the locale groups thousands with '.'.
    if (!ok) value = QLocale::system().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value)) typeMismatch();
    return value;
}

std::string CStr(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

std::int32_t CLng(double value) { return roundToInt<std::int32_t>(value); }
std::int16_t CInt(double value) { return roundToInt<std::int16_t>(value); }
std::int16_t CInt(const std::string& text) { return CInt(CDbl(text)); }

}  // namespace toolkit
