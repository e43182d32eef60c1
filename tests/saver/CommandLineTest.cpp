// The saver's own reading of its command line: XScreenSaver's switches
// first on the line only, window ids as they are written, and the switches
// that open the options window.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "saver/CommandLine.h"

namespace {

using Args = std::vector<std::string>;

// Two kinds of absence are kept apart: no request at all when the line does not begin with an
// embedding switch, and a request without a window for the root switches.
TEST(SaverCommandLine, TheEmbeddingSwitchesCountFirstOnTheLineOnly) {
    struct Case {
        Args args;
        bool embedded;
        std::optional<unsigned long> window;
        // Kept as the text that was written, so "2.5" comes back unparsed. The first of several
        // counts, 3 and not 9 in the row below, and a switch with no value after it gives nothing.
        std::optional<std::string> seconds;
    } cases[] = {
        {{"--root"}, true, std::nullopt, std::nullopt},
        {{"-root", "--seconds", "5"}, true, std::nullopt, "5"},
        {{"--window-id", "0x400001"}, true, 0x400001, std::nullopt},
        {{"-window-id", "4194305", "-seconds", "2.5"}, true, 4194305, "2.5"},
        {{"--window-id", "0X1f", "--seconds", "3", "--seconds", "9"}, true, 31, "3"},
        // Leading zeros are decimal, not octal.
        {{"--window-id", "010"}, true, 10, std::nullopt},
        {{"--root", "--seconds"}, true, std::nullopt, std::nullopt},
        // Anywhere else they are words of a show's command line.
        {{"/s", "--root"}, false, {}, {}},
        {{"/s", "--window-id", "abc"}, false, {}, {}},
        {{"--seconds", "5", "--root"}, false, {}, {}},
        {{"--ROOT"}, false, {}, {}},
        {{"root"}, false, {}, {}},
        {{}, false, {}, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.args) line += word + " ";
        SCOPED_TRACE(line);
        const auto request = saver::embeddingRequest(c.args);
        ASSERT_EQ(request.has_value(), c.embedded);
        // The other fields mean nothing without a request, so such rows leave them empty.
        if (!request) continue;
        EXPECT_EQ(request->window, c.window);
        EXPECT_EQ(request->seconds, c.seconds);
    }
}

TEST(SaverCommandLine, AMalformedWindowIdSaysWhatIsWrongAndHowOneIsWritten) {
    // The ending shared by all the messages, which are compared whole.
    const std::string how =
        "a window id is a number, decimal (4194305) or hexadecimal after 0x (0x400001)";
    const struct Case {
        Args args;
        // The message repeats the switch with as many dashes as were typed, and the refused word
        // unchanged: an empty one leaves just the space before the colon, and " 5" gives two
        // spaces.
        std::string said;
    } cases[] = {
        {{"--window-id"}, "--window-id needs the window to paint into: " + how},
        {{"-window-id"}, "-window-id needs the window to paint into: " + how},
        {{"--window-id", "abc"}, "--window-id abc: not a window id; " + how},
        {{"--window-id", ""}, "--window-id : not a window id; " + how},
        {{"--window-id", "0"}, "--window-id 0: not a window id; " + how},
        {{"--window-id", "0x"}, "--window-id 0x: not a window id; " + how},
        {{"--window-id", "-5"}, "--window-id -5: not a window id; " + how},
        {{"--window-id", " 5"}, "--window-id  5: not a window id; " + how},
        {{"--window-id", "5x"}, "--window-id 5x: not a window id; " + how},
        {{"--window-id", "0x1g"}, "--window-id 0x1g: not a window id; " + how},
        {{"--window-id", "4294967296"}, "--window-id 4294967296: not a window id; " + how},
        {{"--window-id", "0x100000000"}, "--window-id 0x100000000: not a window id; " + how},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        try {
            saver::embeddingRequest(c.args);
            // Reached only when the id was accepted. An exception of another type is not caught
            // here and fails the test too.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.said);
        }
    }
    // The largest id is 32 bits wide, in both notations. One more, 4294967296 or 0x100000000, is
    // refused above even where unsigned long could hold it.
    EXPECT_EQ(saver::windowId("4294967295", "--window-id 4294967295"), 4294967295ul);
    EXPECT_EQ(saver::windowId("0xffffffff", "--window-id 0xffffffff"), 4294967295ul);
}

// Only the start of the line decides, and the case of the letter matters: "/cx" and "/a 123" open
// the options whatever follows, while "/C" and a line with a space before the slash do not.
TEST(SaverCommandLine, OnlyTheOptionsSwitchesOpenTheOptionsWindow) {
    for (const char* line : {"/c", "/a", "/c:4242", "/a 123", "/cx"}) {
        EXPECT_TRUE(saver::opensOptions(line)) << line;
    }
    for (const char* line : {"", "/", "/C", "/A", "/s", "/p", " /c", "c", "--root"}) {
        EXPECT_FALSE(saver::opensOptions(line)) << line;
    }
}

}  // namespace
