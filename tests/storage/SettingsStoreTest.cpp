// The settings store: which text becomes which registry value, what every
// registry value reads back as, and the failures that reach the caller.
#include <string>
#include <vector>

#include "Error.h"
#include "ErrorNumber.h"
#include "Registry.h"
#include "SettingsStore.h"
#include "TempHome.h"
#include "storage/basRegistry.h"

using namespace platform;
using fixtures::errorNumber;
using fixtures::setStoredValue;
using fixtures::StoredValue;
using fixtures::storedValue;

namespace {

// Checks how settings pass between text and typed registry values. The helpers set and query go
// through basRegistry at the KOVA key, while setStoredValue and storedValue deal with type and
// bytes directly. The write table therefore calls set and looks at the raw value, and the read
// table plants a raw value and calls query, so a mistake made alike in both directions does not
// cancel out. Failures arrive as thrown errors with a number, not as return codes.
std::string dword(std::uint32_t v) {
    // Low byte first, the order in which a REG_DWORD is stored: 1000 is 0x3E8 and becomes E8 03 00
    // 00.
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// An absent key or value gives an empty string, so the result alone cannot tell it from stored
// empty text.
std::string query(const std::string& name) {
    return basRegistry::QueryValue(HKEY_CURRENT_USER, basRegistry::KovaKey, name);
}

void set(const std::string& name, const std::string& text) {
    basRegistry::SetValue(HKEY_CURRENT_USER, basRegistry::KovaKey, name, text);
}

class SettingsStore : public TempHome {};

// The table writes to one name throughout, so a row also shows that a write replaces the type left
// by the row before, as when empty text follows a number.
TEST_F(SettingsStore, WritingStoresNumbersAsDwordsAndOtherTextAsText) {
    struct Case {
        std::string text;
        DWORD type;
        std::string bytes;
        // Differs from the text where the number has a plainer form, as 007 comes back as 7.
        std::string readBack;
    };
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A digit far beyond the
    // precision of a double still tips 2.5000000000000000001 to 3, so the text must not be
    // converted through a double. Spaces at the ends are trimmed and a tab is not, which makes
    // "\t5" text.
    const std::vector<Case> cases = {
        {"0", REG_DWORD, dword(0), "0"},
        {"1", REG_DWORD, dword(1), "1"},
        {"007", REG_DWORD, dword(7), "7"},
        {" 42 ", REG_DWORD, dword(42), "42"},
        {"+5", REG_DWORD, dword(5), "5"},
        {"-12", REG_DWORD, dword(static_cast<std::uint32_t>(-12)), "-12"},
        {"2147483647", REG_DWORD, dword(0x7FFFFFFFu), "2147483647"},
        {"-2147483648", REG_DWORD, dword(0x80000000u), "-2147483648"},
        {"2.5", REG_DWORD, dword(2), "2"},
        {"3.5", REG_DWORD, dword(4), "4"},
        {"-2.5", REG_DWORD, dword(static_cast<std::uint32_t>(-2)), "-2"},
        {"0.5", REG_DWORD, dword(0), "0"},
        {"2.5000000000000000001", REG_DWORD, dword(3), "3"},
        {"2.4999999999999999999", REG_DWORD, dword(2), "2"},
        {"-2147483648.5", REG_DWORD, dword(0x80000000u), "-2147483648"},
        {"1e3", REG_DWORD, dword(1000), "1000"},
        {"1.5E+1", REG_DWORD, dword(15), "15"},
        {"25e-1", REG_DWORD, dword(2), "2"},
        {".5", REG_DWORD, dword(0), "0"},
        {"5.", REG_DWORD, dword(5), "5"},
        {"0e99999999999999", REG_DWORD, dword(0), "0"},
        {"", REG_SZ, B("\0"), ""},
        {"   ", REG_SZ, B("\0"), ""},
        {"  /home/anna/My Pictures  ", REG_SZ, B("/home/anna/My Pictures\0"),
         "/home/anna/My Pictures"},
        {"abc", REG_SZ, B("abc\0"), "abc"},
        {"1e", REG_SZ, B("1e\0"), "1e"},
        {"12abc", REG_SZ, B("12abc\0"), "12abc"},
        {"1,5", REG_SZ, B("1,5\0"), "1,5"},
        {"--1", REG_SZ, B("--1\0"), "--1"},
        {".", REG_SZ, B(".\0"), "."},
        {"\t5", REG_SZ, B("\t5\0"), "\t5"},
        {"Bilder/\xC3\x9C", REG_SZ, B("Bilder/\xC3\x9C\0"), "Bilder/\xC3\x9C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        ASSERT_NO_THROW(set("Value", c.text));
        const StoredValue raw = storedValue("Value");
        EXPECT_EQ(raw.type, c.type);
        EXPECT_EQ(raw.bytes, c.bytes);
        EXPECT_EQ(query("Value"), c.readBack);
    }
}

// Types other than REG_SZ and REG_DWORD read as empty text here and raise no error.
TEST_F(SettingsStore, ReadingTurnsEveryStoredValueIntoText) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string text;
    };
    // A short number is filled up with zeros: 05 01 is 5 + 1 * 256 = 261. The eight-byte one reads
    // as empty instead of being cut to its low half, which would have given 1.
    const std::vector<Case> cases = {
        {"all bits set", REG_DWORD, dword(0xFFFFFFFFu), "-1"},
        {"lowest number", REG_DWORD, dword(0x80000000u), "-2147483648"},
        {"two-byte number", REG_DWORD, B("\x05\x01"), "261"},
        {"eight-byte number", REG_DWORD, B("\x01\0\0\0\0\0\0\0"), ""},
        {"NUL in the middle", REG_SZ, B("ab\0cd\0"), "ab"},
        {"no terminator", REG_SZ, "abc", "abc"},
        {"no bytes", REG_SZ, "", ""},
        {"expandable text", REG_EXPAND_SZ, B("abc\0"), ""},
        {"binary", REG_BINARY, "abc", ""},
        {"multi-string", REG_MULTI_SZ, B("a\0b\0\0"), ""},
        {"64-bit number", REG_QWORD, dword(1) + dword(0), ""},
        {"no type", REG_NONE, "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setStoredValue("Value", c.type, c.bytes), ERROR_SUCCESS);
        EXPECT_EQ(query("Value"), c.text);
    }
    EXPECT_EQ(query("Missing"), "");
}

TEST_F(SettingsStore, MissingKeyReadsEmptyAndCreatesNothing) {
    EXPECT_EQ(query("PicturePath"), "");
    EXPECT_FALSE(exists(registryFilePath()));
    set("PicturePath", "/srv/pictures");
    HKEY key = 0;
    // The set call made the key along with the value; no create call was needed first.
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(query("PicturePath"), "/srv/pictures");
}

TEST_F(SettingsStore, NamesThatAreNotUtf8AreKeptByteForByte) {
    // These break UTF-8 in different ways: \xE9 opens a sequence that does not follow, \xFF does
    // not occur in it, and \x28 is no continuation after \xC3.
    const std::vector<std::string> paths = {
        "/srv/Caf\xE9",            // Latin-1
        "/srv/pictures/\xFF\xFE",  // never UTF-8
        "/srv/\xC3\x28 half a sequence",
        "/srv/Fr\xFChling \"quoted\" \\ and \x7F",  // with the quoted form's escapes
        "\x80\x81\xFE\xFF",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        set("PicturePath", path);
        EXPECT_EQ(query("PicturePath"), path);
    }
    // Each write reads the file and writes it anew: all of them side by
    // side, and names and keys of such bytes too.
    for (std::size_t i = 0; i < paths.size(); ++i) set("Path" + std::to_string(i), paths[i]);
    set("Caf\xE9", "value name");
    basRegistry::SetValue(HKEY_CURRENT_USER, std::string(basRegistry::KovaKey) + "\\Caf\xE9",
                          "PicturePath", "/\xFF\xFE");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(query("Path" + std::to_string(i)), paths[i]) << i;
    }
    EXPECT_EQ(query("CAF\xE9"), "value name") << "ASCII letters compare without case";
    // \xC9 and \xE9 are the two cases of one letter in Latin-1, yet the store does not fold them.
    EXPECT_EQ(query("caf\xC9"), "") << "other bytes compare as they are";
    EXPECT_EQ(basRegistry::QueryValue(HKEY_CURRENT_USER, "software\\kova\\Caf\xE9", "PicturePath"),
              "/\xFF\xFE");

    const std::string file = readFile(registryFilePath());
    // Text that is not UTF-8 is written as hex(1) together with its 00 terminator. The newline at
    // both ends of the pattern pins the match to a whole line.
    EXPECT_NE(file.find("\n\"Path0\"=hex(1):2f,73,72,76,2f,43,61,66,e9,00\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("\n\"Path1\"=hex(1):2f,73,72,76,2f,70,69,63,74,75,72,65,73,2f,ff,fe,00\n"),
              std::string::npos)
        << file;
    // Names and key paths go into the file with their bytes raw, unlike the data above.
    EXPECT_NE(file.find("\n\"Caf\xE9\"=\"value name\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n[HKEY_CURRENT_USER\\Software\\KOVA\\Caf\xE9]\n"), std::string::npos)
        << file;
}

// The position of the first NUL decides, not the length: 40,000 characters without one read back
// in full.
TEST_F(SettingsStore, TextWhoseFirstNulLiesBeyond32767Overflows) {
    struct Case {
        std::string bytes;
        bool overflows;
    };
    const std::vector<Case> cases = {
        {std::string(32766, 'a') + '\0', false},  // the NUL is character 32,767
        {std::string(32767, 'a') + '\0', true},   // ... and here 32,768
        {std::string(40000, 'a'), false},         // no NUL at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ASSERT_EQ(setStoredValue("Long", REG_SZ, c.bytes), ERROR_SUCCESS);
        if (c.overflows) {
            EXPECT_EQ(errorNumber([] { query("Long"); }), err::Overflow);
        } else {
            // c_str() cuts at the first NUL, giving the 32,766 letters before it, or the whole
            // 40,000 where there is none.
            EXPECT_EQ(query("Long"), std::string(c.bytes.c_str()));
        }
    }
}

TEST_F(SettingsStore, NumberOutsideThe32BitRangeOverflowsAndWritesNothing) {
    set("ChangeTime", "keep");
    // 2147483647.5 is in the list because rounding comes before the range check: it goes to the
    // even 2147483648, one past the top. At the other end -2147483648.5 rounds to -2147483648 and
    // is accepted in the write table above.
    for (const char* text : {"2147483648", "-2147483649", "1e10", "2147483647.5",
                             "99999999999999999999", "1e999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorNumber([&] { set("ChangeTime", text); }), err::Overflow);
        // The conversion has to fail before the store is touched, or the old text would be gone.
        EXPECT_EQ(query("ChangeTime"), "keep");
    }
}

// Hands the separator in, so the result does not hang on the locale of the machine.
TEST_F(SettingsStore, NumericTestFollowsTheDecimalSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        bool numeric;
        std::int32_t value;
    };
    // With a comma as separator a point is not accepted as well, so 1.5 is no number there. The
    // exponent counts before rounding: -0,5e1 is -5, where rounding first would give 0.
    for (const Case& c : std::vector<Case>{{"1,5", ",", true, 2},
                                           {"2,5", ",", true, 2},
                                           {"1.5", ",", false, 0},
                                           {"-0,5e1", ",", true, -5},
                                           {"1.5", ".", true, 2}}) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.separator);
        EXPECT_EQ(basRegistry::IsNumeric(c.text, c.separator), c.numeric);
        if (c.numeric) {
            // Asked of numeric text alone; the 0 in the row that is not numeric is a filler.
            EXPECT_EQ(basRegistry::ToInt32(c.text, c.separator), c.value);
        }
    }
}

TEST_F(SettingsStore, FailedWriteIsReportedNotPassedOffAsSaved) {
    // A damaged store file: the error names it and the line.
    set("ChangeTime", "5");
    const std::string damaged = readFile(registryFilePath()) + "not a registry line\n";
    writeFile(registryFilePath(), damaged);
    // Caught by hand because the number and the message both matter here, and EXPECT_THROW would
    // check the type alone.
    try {
        set("ChangeTime", "6");
        ADD_FAILURE() << "the write was passed off as saved";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), err::PathFileAccess);
        EXPECT_NE(std::string(e.what()).find(registryFilePath() + ":8:"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(registryFilePath()), damaged);

    // A store whose directory cannot be made.
    writeFile(root + "/plain-file", "x");
    // Points the store elsewhere for the next call, so the damaged file above plays no part in
    // this failure.
    setenv("XDG_CONFIG_HOME", (root + "/plain-file/config").c_str(), 1);
    EXPECT_THROW(set("ChangeTime", "6"), platform::Error);
}

}  // namespace
