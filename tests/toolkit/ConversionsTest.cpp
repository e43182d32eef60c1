/*
 * Checks the toolkit's conversions between text and numbers against tables of values, the limits
 * of each range included. What must not convert is told by its error number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Error.h"
#include "ErrorNumber.h"
#include "toolkit/Conversions.h"

namespace {

using fixtures::errorNumber;

TEST(Conversions, TextToDouble) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"7", 7}, {" 007 ", 7}, {"2.5", 2.5}, {"-1", -1}, {"+3", 3}, {"1e3", 1000}};
    for (const auto& c : cases) EXPECT_EQ(toolkit::CDbl(c.text), c.value) << c.text;
    // Empty and blank text are errors too, not zero.
    for (const char* bad : {"", "   ", "abc", "1x", "/home/pictures"}) {
        EXPECT_EQ(errorNumber([&] { toolkit::CDbl(bad); }), platform::err::TypeMismatch) << bad;
    }
}

TEST(Conversions, DoubleToShortestText) {
    EXPECT_EQ(toolkit::CStr(2500), "2500");
    EXPECT_EQ(toolkit::CStr(2500.5), "2500.5");
    EXPECT_EQ(toolkit::CStr(0), "0");
    EXPECT_EQ(toolkit::CStr(-1000), "-1000");
    // 0.1 * 3 is 0.30000000000000004 in binary, not 0.3: text with fewer digits would read back as
    // another number.
    EXPECT_EQ(toolkit::CDbl(toolkit::CStr(0.1 * 3)), 0.1 * 3);
}

TEST(Conversions, RoundingHalvesToEvenAndOverflow) {
    struct Case {
        double value;
        std::int32_t rounded;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {2.6, 3}, {2147483647.0, 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(toolkit::CLng(c.value), c.rounded) << c.value;
    // The first value past the range, as 2147483647 converts above; CInt already ends below 32768.
    EXPECT_EQ(errorNumber([] { toolkit::CLng(2147483648.0); }), platform::err::Overflow);
    EXPECT_EQ(errorNumber([] { toolkit::CInt(32768.0); }), platform::err::Overflow);
    EXPECT_EQ(errorNumber([] { toolkit::CInt(std::nan("")); }), platform::err::Overflow);
    EXPECT_EQ(toolkit::CInt(std::string("2")), 2);
}

}  // namespace
