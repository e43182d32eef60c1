// The switches a host passes for the show's further settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "saver/ShowSwitches.h"

namespace {

TEST(ShowSwitches, EachSwitchSetsItsValueAndABadNumberGivesTheDefault) {
    struct Case {
        std::vector<std::string> args;
        ShowSettings expected;
    };
    // The three numbers are stored as other than 0, so a switch that was left out can be told from
    // one that gave 0.
    ShowSettings stored;
    stored.transitionMs = 400;
    stored.captions = 1;
    stored.blankAfterSeconds = 60;
    // An expectation is the stored settings with one change, so fields the change does not name
    // must come out as stored: the case with --shuffle still expects 400, 1 and 60.
    auto with = [&](auto change) {
        ShowSettings s = stored;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {{"--root"}, stored},
        {{"--root", "--shuffle", "-subfolders", "--each-monitor"},
         with([](ShowSettings& s) { s.shuffled = s.subfolders = s.eachMonitor = true; })},
        {{"--fade", "1500", "--captions", "2", "--blank-after", "300"}, with([](ShowSettings& s) {
             s.transitionMs = 1500;
             s.captions = 2;
             s.blankAfterSeconds = 300;
         })},
        {{"-fade", "0", "-captions", "0", "-blank-after", "0"}, with([](ShowSettings& s) {
             // A 0 that was asked for replaces the stored value too, and one dash does as well as
             // two.
             s.transitionMs = 0;
             s.captions = 0;
             s.blankAfterSeconds = 0;
         })},
        {{"--fade", "-5", "--captions", "9", "--blank-after", "soon"}, with([](ShowSettings& s) {
             // A negative number, a number out of range and a word each give 0, not the stored
             // 400, 1 and 60.
             s.transitionMs = 0;
             s.captions = 0;
             s.blankAfterSeconds = 0;
         })},
        // A switch without its number at the end leaves the stored value.
        {{"--window-id", "0x400001", "--fade"}, stored},
    };
    for (const Case& c : cases) {
        // The switches are applied in place, so each case needs its own copy; a shared one would
        // carry changes into the next case.
        ShowSettings s = stored;
        saver::applyShowSwitches(c.args, s);
        std::string args;
        for (const auto& a : c.args) args += a + " ";
        EXPECT_EQ(s.shuffled, c.expected.shuffled) << args;
        EXPECT_EQ(s.subfolders, c.expected.subfolders) << args;
        EXPECT_EQ(s.eachMonitor, c.expected.eachMonitor) << args;
        EXPECT_EQ(s.transitionMs, c.expected.transitionMs) << args;
        EXPECT_EQ(s.captions, c.expected.captions) << args;
        EXPECT_EQ(s.blankAfterSeconds, c.expected.blankAfterSeconds) << args;
    }
}

}  // namespace
