// The show's further settings as the saver reads them: a whole number in
// its range, or the default for anything else.
#include <string>
#include <vector>

#include "Registry.h"
#include "SettingsStore.h"
#include "TempHome.h"
#include "storage/ShowSettings.h"

namespace {

using namespace platform;

// The fixture adds nothing of its own, so the tests below start with the fresh, empty home that
// TempHome sets up.
class ShowSettingsStore : public TempHome {};

// Each row goes through both ways in: the text is stored and fetched with read(), then given
// straight to parse(), and the two must agree.
TEST_F(ShowSettingsStore, EachValueIsAWholeNumberInItsRangeElseItsDefault) {
    struct Case {
        const showSettings::Value& value;
        std::string text;
        std::uint32_t read;
    };
    // Limits come in pairs, the last value taken and the first refused: 60000 is read as it is and
    // 60001 gives 0, 2147483 is read and 2147484 gives 0. Text that is a number in another form
    // still counts, so "1e3" reads as 1000 and "2.5" as 2, while trailing letters as in "1x" spoil
    // it.
    const std::vector<Case> cases = {
        {showSettings::Order, "1", 1},
        {showSettings::Order, "0", 0},
        {showSettings::Order, "2", 0},
        {showSettings::Order, "-1", 0},
        {showSettings::Order, "yes", 0},
        {showSettings::Order, "", 0},
        {showSettings::Subfolders, "1", 1},
        {showSettings::Subfolders, " 1 ", 1},
        {showSettings::Transition, "750", 750},
        {showSettings::Transition, "60000", 60000},
        {showSettings::Transition, "60001", 0},
        {showSettings::Transition, "-300", 0},
        {showSettings::Transition, "2.5", 2},
        {showSettings::Transition, "99999999999", 0},
        {showSettings::Captions, "2", 2},
        {showSettings::Captions, "3", 0},
        {showSettings::BlankAfter, "600", 600},
        {showSettings::BlankAfter, "2147483", 2147483},
        {showSettings::BlankAfter, "2147484", 0},
        {showSettings::BlankAfter, "1e3", 1000},
        {showSettings::BlankAfter, "ten", 0},
        {showSettings::EachMonitor, "1", 1},
        {showSettings::EachMonitor, "1x", 0},
    };
    for (const Case& c : cases) {
        // As text, where the store would have made a number of it.
        fixtures::setSettingText(c.value.name, c.text);
        EXPECT_EQ(showSettings::read(c.value), c.read) << c.value.name << " = \"" << c.text << '"';
        EXPECT_EQ(showSettings::parse(c.value, c.text), c.read) << c.value.name;
    }
}

TEST_F(ShowSettingsStore, MissingValuesOtherTypesAndNumbersBeyond32BitsGiveTheShowAsItWas) {
    // Nothing has been stored yet, so this is what an empty store gives.
    ShowSettings none = ShowSettings::stored();
    EXPECT_FALSE(none.shuffled || none.subfolders || none.eachMonitor);
    EXPECT_EQ(none.transitionMs + none.blankAfterSeconds, 0u);
    EXPECT_EQ(none.captions, 0);

    fixtures::setSetting("Order", "1");
    fixtures::setSetting("Captions", "2");
    fixtures::setSetting("BlankAfter", "-5");
    // The length is given because the text holds NULs. The four bytes would be 1 as a
    // little-endian number, but the binary type alone must keep Subfolders off.
    ASSERT_EQ(fixtures::setStoredValue("Subfolders", REG_BINARY, std::string("\x01\0\0\0", 4)),
              ERROR_SUCCESS);
    // Eight bytes of 1 make 0x0101010101010101, too large for 32 bits, so Transition must fall
    // back to 0.
    ASSERT_EQ(fixtures::setStoredValue("Transition", REG_QWORD, std::string(8, '\x01')),
              ERROR_SUCCESS);
    ShowSettings some = ShowSettings::stored();
    EXPECT_TRUE(some.shuffled);
    EXPECT_EQ(some.captions, 2);
    EXPECT_EQ(some.blankAfterSeconds, 0u);
    EXPECT_FALSE(some.subfolders);
    EXPECT_EQ(some.transitionMs, 0u);
}

}  // namespace
