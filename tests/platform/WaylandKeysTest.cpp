// The keys the compositor sends, named as Qt's own platforms name them: what
// the form's and the prompt's key rules look at (Return and Enter, Escape,
// Backspace, Tab, the letters by their upper case).
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>

#include "WaylandKeys.h"

namespace {

// One key as it arrives and the Qt key expected of it; `code` is the character the key types, 0
// when it types none. `name` ends up in the test's name, where GoogleTest accepts only letters,
// digits and underscores and no repeats.
struct Case {
    const char* name;
    std::uint32_t sym;
    char32_t code;
    int key;
};

class WaylandKeys : public ::testing::TestWithParam<Case> {};

TEST_P(WaylandKeys, AreNamedAsQtNamesThem) {
    EXPECT_EQ(platform::qtKeyOf(GetParam().sym, GetParam().code), GetParam().key);
}

// A letter's two cases share the key of the capital: U+0434 gives 0x0414. The y with diaeresis
// keeps its small form, because its capital lies outside Latin-1. Line feed does carry a
// character, but a control character with no Qt key of its own must come out as unknown, just like
// a key without any character.
const Case cases[] = {
    {"Return", XKB_KEY_Return, U'\r', Qt::Key_Return},
    {"keypad_Enter", XKB_KEY_KP_Enter, U'\r', Qt::Key_Enter},
    {"Escape", XKB_KEY_Escape, 0x1b, Qt::Key_Escape},
    {"BackSpace", XKB_KEY_BackSpace, U'\b', Qt::Key_Backspace},
    {"Tab", XKB_KEY_Tab, U'\t', Qt::Key_Tab},
    {"Shift_Tab", XKB_KEY_ISO_Left_Tab, U'\t', Qt::Key_Backtab},
    {"Delete", XKB_KEY_Delete, 0x7f, Qt::Key_Delete},
    {"Shift", XKB_KEY_Shift_L, 0, Qt::Key_Shift},
    {"lower_case_letter", XKB_KEY_a, U'a', Qt::Key_A},
    {"upper_case_letter", XKB_KEY_A, U'A', Qt::Key_A},
    {"digit", XKB_KEY_7, U'7', Qt::Key_7},
    {"space", XKB_KEY_space, U' ', Qt::Key_Space},
    {"accented_letter", XKB_KEY_eacute, U'\u00e9', Qt::Key_Eacute},
    {"letter_beyond_Latin_1", XKB_KEY_Cyrillic_de, U'\u0434', 0x0414},
    {"F1", XKB_KEY_F1, 0, Qt::Key_F1},
    {"F13", XKB_KEY_F13, 0, Qt::Key_F13},
    {"keypad_digit", XKB_KEY_KP_5, U'5', Qt::Key_5},
    {"y_diaeresis", XKB_KEY_ydiaeresis, U'\u00ff', Qt::Key_ydiaeresis},
    {"control_character", XKB_KEY_Linefeed, U'\n', Qt::Key_unknown},
    {"no_name_no_character", XKB_KEY_XF86AudioMute, 0, Qt::Key_unknown},
};

INSTANTIATE_TEST_SUITE_P(Keysyms, WaylandKeys, ::testing::ValuesIn(cases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(WaylandModifiers, AreQtsModifiers) {
    // The four flags are given in the order Shift, Control, Alt, Meta; the last check expects
    // three of them joined.
    EXPECT_EQ(platform::qtModifiersOf({}), Qt::NoModifier);
    EXPECT_EQ(platform::qtModifiersOf({true, false, false, false}), Qt::ShiftModifier);
    EXPECT_EQ(platform::qtModifiersOf({false, true, true, true}),
              Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace
