// The lock reads the owner's keys with a keymap of its own, and names each
// key as Qt's own X11 keyboard names it: the prompt and the form act on
// Return, Enter, Escape, BackSpace and Tab by name, and on a character's
// key as Qt gives it.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <ostream>

#include "LockKeymap.h"

namespace {

struct NamedKey {
    const char* name;
    std::uint32_t keysym;
    const char16_t* text;
    int qtKey;
};

void PrintTo(const NamedKey& key, std::ostream* out) { *out << key.name; }

const NamedKey namedKeys[] = {
    {"Return", 0xff0d, u"\r", Qt::Key_Return},
    {"KeypadEnter", 0xff8d, u"\r", Qt::Key_Enter},
    {"Escape", 0xff1b, u"\x1b", Qt::Key_Escape},
    {"BackSpace", 0xff08, u"\b", Qt::Key_Backspace},
    {"Tab", 0xff09, u"\t", Qt::Key_Tab},
    {"ShiftTab", 0xfe20, u"", Qt::Key_Backtab},
    {"Delete", 0xffff, u"\x7f", Qt::Key_Delete},
    {"Left", 0xff51, u"", Qt::Key_Left},
    {"Shift", 0xffe1, u"", Qt::Key_Shift},
    {"SmallA", 0x61, u"a", Qt::Key_A},
    {"CapitalA", 0x41, u"A", Qt::Key_A},
    {"ControlA", 0x61, u"\x01", Qt::Key_A},
    {"Space", 0x20, u" ", Qt::Key_Space},
    {"SmallEAcute", 0xe9, u"\u00e9", Qt::Key_Eacute},
    {"SmallYDiaeresis", 0xff, u"\u00ff", Qt::Key_ydiaeresis},
    {"SharpS", 0xdf, u"\u00df", Qt::Key_ssharp},
    {"F5", 0xffc2, u"", Qt::Key_F5},
    {"Keypad5", 0xffb5, u"5", Qt::Key_5},
    {"CyrillicSmallA", 0x6c1, u"\u0430", 0x410},
    {"Euro", 0x20ac, u"\u20ac", 0x20ac},
    {"NoneKnownAndNoText", 0xfe52, u"", Qt::Key_unknown},
};

class LockKeymapKeys : public ::testing::TestWithParam<NamedKey> {};

TEST_P(LockKeymapKeys, AreNamedAsQtNamesThem) {
    const NamedKey& key = GetParam();
    EXPECT_EQ(platform::LockKeymap::qtKeyOf(key.keysym, QString::fromUtf16(key.text)), key.qtKey);
}

INSTANTIATE_TEST_SUITE_P(Lock, LockKeymapKeys, ::testing::ValuesIn(namedKeys),
                         [](const auto& key) { return std::string(key.param.name); });

}  // namespace
