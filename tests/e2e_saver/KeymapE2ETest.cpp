// Another client changes the keymap while the screen is locked (setxkbmap,
// xmodmap): the owner's password, typed on the same keys as before, still
// ends the lock, and the new map's characters for it do not. Keys are typed
// by keycode, as a person's fingers press them whatever the map says.
#include <string>
#include <vector>

#include "SaverE2E.h"
#include "support/Devices.h"
#include "support/Grabs.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// A change that moves the password's two keys ("q" and "a"): `command` is
// run with the keycodes that typed them before.
struct KeymapChange {
    const char* name;
    std::vector<std::string> (*command)(int q, int a);
};

const KeymapChange keymapChanges[] = {
    {"SetxkbmapFr",
     [](int, int) {
         return std::vector<std::string>{"setxkbmap", "fr"};
     }},
    {"XmodmapSwapsTwoKeys",
     [](int q, int a) {
         return std::vector<std::string>{"xmodmap", "-e", "keycode " + std::to_string(q) + " = a A",
                                         "-e", "keycode " + std::to_string(a) + " = q Q"};
     }},
};

void PrintTo(const KeymapChange& change, std::ostream* out) { *out << change.name; }

class KeymapChanges : public SaverE2E, public ::testing::WithParamInterface<KeymapChange> {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        typist = std::make_unique<Devices>(shown().display());
        before = typist->keycodesFor("qa\n");
    }

    // Locked with the password "qa", then the keymap changed, as read back
    // from the server.
    Program lockAndChange() {
        Program saver = startLocked("qa");
        EXPECT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 5s));
        const std::vector<std::string> command = GetParam().command(before[0], before[1]);
        Program change(command[0], {command.begin() + 1, command.end()}, shown().environment());
        EXPECT_EQ(change.waitForExit(20s), 0) << change.describe() << change.readStderr();
        EXPECT_TRUE(waitUntil([&] { return typist->keycodesFor("qa") != qaBefore(); }, 5s))
            << "the keymap did not change";
        return saver;
    }
    std::vector<std::uint8_t> qaBefore() const { return {before[0], before[1]}; }
    void typeIntoPrompt(const std::vector<std::uint8_t>& keycodes) {
        ASSERT_TRUE(moveUntilPromptShows()) << "the prompt does not open";
        clickIntoBox();
        typist->type(keycodes);
    }

    std::unique_ptr<Devices> typist;
    // The keys that typed "q", "a" and Return when the lock began.
    std::vector<std::uint8_t> before;
};

TEST_P(KeymapChanges, LeaveThePasswordOnTheSameKeys) {
    Program saver = lockAndChange();
    typeIntoPrompt(before);
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_P(KeymapChanges, DoNotMakeTheNewMapsCharactersThePassword) {
    Program saver = lockAndChange();
    typeIntoPrompt(typist->keycodesFor("qa\n"));
    EXPECT_TRUE(waitUntil([&] { return !promptShows(); }, 5s)) << "the attempt was not made";
    EXPECT_FALSE(saver.waitForExit(1s).has_value()) << "the new map's \"qa\" ended the lock";
    // And the keys of the lock's start still end it.
    typeIntoPrompt(before);
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

INSTANTIATE_TEST_SUITE_P(Lock, KeymapChanges, ::testing::ValuesIn(keymapChanges),
                         [](const auto& change) { return std::string(change.param.name); });

}  // namespace
}  // namespace e2e
