/*
 * Keeps settings as registry values and reads them back as text, choosing the stored type from the
 * form of the text. SetValue parses the text in the user's number format, rounds a number to 32
 * bits and only then creates or opens the key. IsNumeric and ToInt32 go through one parser, so
 * they agree on what a number is as long as both get the same separator. A key is held for one
 * call only, and nothing is kept between calls.
 */
#include "storage/basRegistry.h"

#include <QLocale>
#include <QString>
#include <array>
#include <limits>
#include <optional>

#include "Error.h"

namespace basRegistry {
namespace {

using platform::BYTE;
using platform::DWORD;
using platform::HKEY;
using platform::LONG;

// The first NUL's position is kept in 16 signed bits, counted from 1.
constexpr std::size_t LongestTextPosition = 32767;

// Closes the key when its scope ends, so the early returns and throws in QueryValue and SetValue
// need no cleanup of their own. Copying is barred because two copies would close the same handle
// twice.
class KeyCloser {
  public:
    explicit KeyCloser(HKEY key) : key_(key) {}
    ~KeyCloser() { platform::RegCloseKey(key_); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

  private:
    HKEY key_;
};

std::string_view withoutBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as its significant digits and a power of ten: digits x 10^exponent.
struct Decimal {
    bool negative = false;
    // Without leading zeros, and empty for zero. rounded relies on both, since it counts these
    // digits to judge the size of the number.
    std::string digits;
    std::int64_t exponent = 0;
};

// Reads sign, whole digits, fraction and exponent from left to right, with pos marking the first
// unread character. With "." as separator, "-1.25e1" gives negative, the digits "125" and the
// exponent 1 - 2 = -1, that is -12.5.
std::optional<Decimal> parseNumber(std::string_view text, std::string_view separator) {
    text = withoutBlanks(text);
    Decimal d;
    std::size_t pos = 0;
    auto digitsFrom = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        return text.substr(start, pos - start);
    };
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        d.negative = text[pos++] == '-';
    const std::string_view whole = digitsFrom();
    std::string_view fraction;
    if (!separator.empty() && text.substr(pos, separator.size()) == separator) {
        pos += separator.size();
        fraction = digitsFrom();
    }
    // One side of the separator may be empty, so ".5" and "5." pass, while a lone sign or
    // separator does not.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos++] == '-';
        }
        const std::string_view e = digitsFrom();
        if (e.empty()) return std::nullopt;
        // Beyond a billion the number is 0 or overflows whatever the digits.
        for (char c : e)
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negativeExponent) exponent = -exponent;
    }
    // Anything left over rejects the whole text, as in "12a" or "1 2".
    if (pos != text.size()) return std::nullopt;

    d.digits = std::string(whole) + std::string(fraction);
    // For digits that are all zero the search gives npos, which min turns into the full length, so
    // "0.00" ends with no digits at all.
    d.digits.erase(0, std::min(d.digits.find_first_not_of('0'), d.digits.size()));
    d.exponent = exponent - static_cast<std::int64_t>(fraction.size());
    return d;
}

[[noreturn]] void overflow(const char* source) {
    throw platform::Error(platform::err::Overflow, "Overflow", source);
}

// Works on the decimal digits, so no binary fraction can shift a half. "2.5" arrives as digits
// "25" and exponent -1 and splits into whole "2" and fraction "5": a half after an even digit, so
// the result is 2. "3.5" gives 4.
std::int32_t rounded(const Decimal& d) {
    if (d.digits.empty()) return 0;
    constexpr std::size_t MostDigits = 10;  // 2,147,483,648 has ten
    std::string whole;
    bool up = false;
    if (d.exponent >= 0) {
        // Testing the length first keeps a huge exponent from building a huge string:
        // "1e1000000000" counts as 1 + 20 digits and stops here. "5e9" has ten digits, passes and
        // is caught by the range check at the end.
        if (d.digits.size() + static_cast<std::size_t>(std::min<std::int64_t>(d.exponent, 20)) >
            MostDigits) {
            overflow("SetValue");
        }
        whole = d.digits + std::string(static_cast<std::size_t>(d.exponent), '0');
    } else {
        const auto fractionDigits = static_cast<std::uint64_t>(-d.exponent);
        std::string_view fraction = d.digits;
        if (fractionDigits < d.digits.size()) {
            whole = d.digits.substr(0, d.digits.size() - fractionDigits);
            fraction.remove_prefix(whole.size());
        }
        if (whole.size() > MostDigits) overflow("SetValue");
        // Only a fraction that starts right after the separator can reach a half.
        if (fractionDigits <= d.digits.size()) {
            const char first = fraction.front();
            const bool moreThanHalf =
                first > '5' ||
                (first == '5' && fraction.find_first_not_of('0', 1) != std::string_view::npos);
            const bool half = first == '5' && !moreThanHalf;
            // An empty whole part is zero and therefore even, so 0.5 rounds to 0.
            const bool odd = !whole.empty() && ((whole.back() - '0') % 2) == 1;
            up = moreThanHalf || (half && odd);
        }
    }
    std::int64_t value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    if (up) ++value;
    if (d.negative) value = -value;
    // The sign is applied before this test, so -2147483648 passes. Rounding can also leave the
    // range: 2147483647.5 is a half after an odd digit, becomes 2147483648 and overflows.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        overflow("SetValue");
    }
    return static_cast<std::int32_t>(value);
}

[[noreturn]] void writeFailed(LONG code) {
    const std::uint32_t number = code == platform::ERROR_ACCESS_DENIED
                                     ? platform::err::PermissionDenied
                                     : platform::err::PathFileAccess;
    throw platform::Error(
        number, "The settings could not be saved: " + platform::registryLastError(), "SetValue");
}

}  // namespace

std::string DecimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

bool IsNumeric(std::string_view text, std::string_view decimalSeparator) {
    return parseNumber(text, decimalSeparator).has_value();
}

bool IsNumeric(std::string_view text) { return IsNumeric(text, DecimalSeparator()); }

std::int32_t ToInt32(std::string_view text, std::string_view decimalSeparator) {
    const std::optional<Decimal> d = parseNumber(text, decimalSeparator);
    if (!d) throw platform::Error(platform::err::TypeMismatch, "Type mismatch", "SetValue");
    return rounded(*d);
}

std::string QueryValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
    HKEY key = 0;
    platform::RegOpenKeyA(root, keyPath.c_str(), &key);
    if (key == 0) return {};
    KeyCloser closer(key);
    const char* name = valueName.c_str();

    // The first query asks only for type and size. If it finds no value and type stays 0, neither
    // branch below applies and the result is empty.
    DWORD type = 0;
    DWORD size = 0;
    platform::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (type == platform::REG_SZ) {
        std::string buffer(size, ' ');
        DWORD got = size;
        DWORD typeNow = 0;
        // The value may have changed since its size was asked, so both the result and the type are
        // tested again.
        if (platform::RegQueryValueExA(key, name, nullptr, &typeNow,
                                       reinterpret_cast<BYTE*>(buffer.data()),
                                       &got) != platform::ERROR_SUCCESS ||
            typeNow != platform::REG_SZ) {
            return {};
        }
        buffer.resize(got);
        const std::size_t nul = buffer.find('\0');
        if (nul == std::string::npos) return buffer;
        if (nul + 1 > LongestTextPosition) overflow("QueryValue");
        buffer.resize(nul);
        return buffer;
    }
    if (type == platform::REG_DWORD) {
        std::array<BYTE, 4> bytes{};
        DWORD got = bytes.size();
        if (platform::RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &got) !=
            platform::ERROR_SUCCESS) {
            return {};
        }
        // The lowest byte comes first, whatever the machine's own order: FE FF FF FF gives
        // 0xFFFFFFFE, which reads as "-2". SetValue splits the number in the same order.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                                   (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24);
        return std::to_string(static_cast<std::int32_t>(bits));
    }
    return {};
}

void SetValue(HKEY root, const std::string& keyPath, const std::string& valueName,
              const std::string& valueText) {
    // Fetched once so that test and conversion see the same separator. If it changed in between,
    // ToInt32 could reject text that IsNumeric had accepted.
    const std::string separator = DecimalSeparator();
    const bool numeric = IsNumeric(valueText, separator);
    // Converting first means an overflow leaves the store as it was.
    const std::int32_t number = numeric ? ToInt32(valueText, separator) : 0;

    HKEY key = 0;
    if (const LONG r = platform::RegCreateKeyA(root, keyPath.c_str(), &key);
        r != platform::ERROR_SUCCESS) {
        writeFailed(r);
    }
    KeyCloser closer(key);
    LONG written = platform::ERROR_SUCCESS;
    if (numeric) {
        const auto bits = static_cast<std::uint32_t>(number);
        const std::array<BYTE, 4> bytes{static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                                        static_cast<BYTE>(bits >> 16),
                                        static_cast<BYTE>(bits >> 24)};
        written = platform::RegSetValueExA(key, valueName.c_str(), 0, platform::REG_DWORD,
                                           bytes.data(), bytes.size());
    } else {
        // The closing NUL counts in the stored size, so "abc" takes four bytes and empty text
        // takes one.
        std::string text(withoutBlanks(valueText));
        text += '\0';
        if (text.size() > std::numeric_limits<DWORD>::max()) overflow("SetValue");
        written = platform::RegSetValueExA(key, valueName.c_str(), 0, platform::REG_SZ,
                                           reinterpret_cast<const BYTE*>(text.data()),
                                           static_cast<DWORD>(text.size()));
    }
    if (written != platform::ERROR_SUCCESS) writeFailed(written);
}

}  // namespace basRegistry
