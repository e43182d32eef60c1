/*
 * Drives the saver's form with mouse moves, clicks, keys and passwords, and checks when the show
 * ends, when the prompt opens and closes, and how the pointer's counter moves. The Input tests
 * start a show and call the form's handlers through survives(), which gives false once the program
 * has ended. Time is moved by hand with clock.advance(), since the ignored first second and the
 * prompt's minute both depend on it. The StoredPasswordLoad tests go no further than load() and
 * look at the password the form then holds, or at the message with which it refuses.
 */
#include <filesystem>
#include <fstream>

#include "Crypto.h"
#include "SaverFixture.h"
#include "storage/modCrypt.h"

namespace {

// The user's password file, its directory made.
std::string passwordFile() {
    return modCrypt::PasswordFilePath(
        modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write));
}

// Writes to the user's own directory, which is preferred to a password file beside the program.
void storePassword(const std::string& password) {
    modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                  password);
}

// The input helpers return whether the program is still running afterwards, so true means that the
// show goes on.
class Input : public SaverFixture {
  public:
    // A show of one picture, with `password` stored (empty: none).
    bool startWith(const std::string& password) {
        addPicture("1.png", {40, 30}, Qt::red);
        configureShow("5");
        if (!password.empty()) {
            // The file alone does not lock the show: without this setting it is not loaded.
            setSetting("PasswordEnabled", "1");
            storePassword(password);
        }
        return start();
    }
    bool move() {
        return survives([&] { form->Form_MouseMove(); });
    }
    bool click() {
        return survives([&] { form->Form_Click(); });
    }
    bool key(std::int16_t code = 'a') {
        return survives([&] { form->Form_KeyPress(code); });
    }
    // Puts the whole text into the box at once and sends only the last key to its handler: 13 for
    // Enter, 27 for Escape.
    bool typeIntoBox(const std::string& text, std::int16_t finalKey) {
        form->txtPassword.setText(text);
        return survives([&] { form->txtPassword_KeyPress(finalKey); });
    }
    bool promptOpen() const { return form->fraPassword.Visible(); }
};

TEST_F(Input, WithoutAPasswordTheFirstInputEndsTheSaver) {
    struct Case {
        const char* what;
        std::function<bool(Input&)> input;
    } cases[] = {
        {"click in the first second", [](Input& t) { return t.click(); }},
        {"key in the first second", [](Input& t) { return t.key(13); }},
        {"mouse move after the grace second",
         [](Input& t) {
             // The same move that was ignored at the start now ends the show, because the first
             // second is over.
             t.clock.advance(1000);
             return t.move();
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(startWith(""));
        EXPECT_TRUE(move()) << "mouse moves in the first second are ignored";
        EXPECT_FALSE(c.input(*this)) << c.what;
        EXPECT_FALSE(promptOpen());
    }
}

TEST_F(Input, TheRightPasswordEndsTheSaverByEnterOrOK) {
    for (bool byEnter : {true, false}) {
        ASSERT_TRUE(startWith("s3cret pass"));
        EXPECT_EQ(form->StoredPassword, "s3cret pass");
        // Without this second the move below would be ignored and no prompt would open.
        clock.advance(1000);
        ASSERT_TRUE(move());
        ASSERT_TRUE(promptOpen());
        if (byEnter) {
            EXPECT_FALSE(typeIntoBox("s3cret pass", 13));
        } else {
            form->txtPassword.setText("s3cret pass");
            EXPECT_FALSE(survives([&] { form->cmdOK.button()->click(); }));
        }
        // The counter stands at -1 while the show hides the pointer, the prompt brings it to 0 and
        // the end of the show to 1.
        EXPECT_EQ(pointer(), 1) << "Unload shows the pointer once more";
    }
}

TEST_F(Input, AWrongPasswordClosesThePromptAndIgnoresTheMouseForASecond) {
    ASSERT_TRUE(startWith("Secret"));
    clock.advance(1000);
    // Each entry misses the password by little: case, a space after or before, nothing at all, one
    // letter short. The comparison has to be exact.
    for (const char* wrong : {"secret", "Secret ", " Secret", "", "Secre"}) {
        SCOPED_TRACE(wrong);
        ASSERT_TRUE(move());
        ASSERT_TRUE(promptOpen());
        EXPECT_EQ(pointer(), 0) << "the pointer shows with the prompt";
        ASSERT_TRUE(typeIntoBox(wrong, 13));
        EXPECT_FALSE(promptOpen());
        EXPECT_EQ(form->txtPassword.Text(), "");
        EXPECT_EQ(pointer(), -1);
        // A timer left running would close the next prompt before its own minute was over.
        EXPECT_FALSE(form->tmrHidePasswordFrame.Enabled());
        ASSERT_TRUE(move());
        EXPECT_FALSE(promptOpen()) << "moves in the second after are ignored";
        // Makes the mouse live again for the next round, which also starts with the counter back
        // at -1.
        clock.advance(1000);
    }
    EXPECT_TRUE(boxes.shown.empty()) << "a wrong password is silent";
}

TEST_F(Input, EscapeCancelsAndClicksAndKeysAreNotIgnored) {
    ASSERT_TRUE(startWith("pw"));
    ASSERT_TRUE(click()) << "a click in the first second opens the prompt";
    EXPECT_TRUE(promptOpen());
    EXPECT_EQ(pointer(), 1) << "a click raises the counter by two";
    // The box holds the right password here, so this shows that Escape never compares it. The
    // counter goes from 1 to 0, and the key below raises it to 1 again.
    ASSERT_TRUE(typeIntoBox("pw", 27)) << "Escape only cancels";
    EXPECT_FALSE(promptOpen());
    EXPECT_EQ(pointer(), 0) << "still shown after Cancel";
    ASSERT_TRUE(key('x'));
    EXPECT_TRUE(promptOpen());
    EXPECT_EQ(form->txtPassword.Text(), "") << "keys on the form are not typed into the box";
    EXPECT_EQ(pointer(), 1);
}

TEST_F(Input, ThePromptClosesAMinuteAfterItOpenedWhateverHappensMeanwhile) {
    ASSERT_TRUE(startWith("pw"));
    clock.advance(1000);
    ASSERT_TRUE(move());
    // Input at half time must not restart the minute: 30,000 + 29,999 ms leaves the prompt open
    // and one more closes it. The move and the key each raise the counter, from 0 to 2, although
    // the prompt is already open.
    clock.advance(30'000);
    ASSERT_TRUE(move());
    ASSERT_TRUE(key());
    form->txtPassword.setText("p");
    EXPECT_EQ(pointer(), 2);
    clock.advance(29'999);
    EXPECT_TRUE(promptOpen());
    clock.advance(1);
    EXPECT_FALSE(promptOpen());
    EXPECT_EQ(form->txtPassword.Text(), "");
    EXPECT_EQ(pointer(), 2) << "closing by time leaves the pointer alone";
    ASSERT_TRUE(move()) << "mouse moves stay live";
    EXPECT_TRUE(promptOpen());
    EXPECT_EQ(pointer(), 3);
    clock.advance(59'999);
    EXPECT_TRUE(promptOpen()) << "a new minute";
}

TEST_F(Input, TheBoxTakesAtMostTwentyCharacters) {
    ASSERT_TRUE(startWith("pw"));
    // The limit also holds for text set by the program: thirty characters go in and the first
    // twenty stay.
    form->txtPassword.setText(std::string(30, 'x'));
    EXPECT_EQ(form->txtPassword.Text().size(), 20u);
}

class StoredPasswordLoad : public SaverFixture {};

// Which files cannot be read or deciphered is the storage tests' to say; the
// saver refuses once for each step of its own that fails: reading the file,
// deciphering it, acquiring the cipher context.
TEST_F(StoredPasswordLoad, OnlyTheNumberOneLoadsTheFileAndAnUnreadableOneRefusesToLock) {
    const std::string unreadable =
        "The password cannot be read, set it again in the options program!";
    // `file` runs after "pw" has been stored and may replace or spoil it; when it is empty, "pw"
    // stays in the file, and an expected "" means that the file was not loaded.
    struct Case {
        const char* what;
        const char* enabled;  // nullptr: not stored
        std::function<void(StoredPasswordLoad&)> file;
        std::string expected;  // the stored password; "!" when the saver refuses to start
    } cases[] = {
        {"enabled missing", nullptr, {}, ""},
        {"enabled 0", "0", {}, ""},
        {"enabled 2", "2", {}, ""},
        {"enabled empty", "", {}, ""},
        {"enabled not a number", "yes", {}, ""},
        {"enabled 1", "1", {}, "pw"},
        {"enabled 1.0", "1.0", {}, "pw"},
        {"the empty password stored on purpose", "1",
         [](auto&) {
             modCrypt::WriteStoredPassword(
                 modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), "");
         },
         ""},
        {"file missing", "1", [](auto&) { std::remove(passwordFile().c_str()); }, "!"},
        {"file cut short", "1", [](auto&) { std::ofstream(passwordFile()) << "abc\r\n"; }, "!"},
        {"no cipher context", "1",
         [](auto&) {
             // A file where the key containers' directory belongs.
             const std::string containers = platform::keyContainerDirectory();
             // The directory has to go first, as a file cannot be created under its name while it
             // exists.
             std::filesystem::remove_all(containers);
             std::ofstream(containers) << "x";
         },
         "!"},
    };
    addPicture("1.png", {10, 10}, Qt::red);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own configuration and data directories, set before anything is
        // stored, so that a setting or a spoiled file does not reach the next case.
        QTemporaryDir fresh;
        setenv("XDG_CONFIG_HOME", (fresh.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (fresh.path() + "/data").toLocal8Bit().constData(), 1);
        configureShow();
        if (c.enabled) setSetting("PasswordEnabled", c.enabled);
        storePassword("pw");
        if (c.file) c.file(*this);
        // The refusal is counted below, so messages from earlier cases must be gone.
        boxes.shown.clear();
        if (c.expected == "!") {
            EXPECT_FALSE(load());
            EXPECT_EQ(exitStatus, 1);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].prompt, unreadable);
            EXPECT_TRUE(form->PictureDir.empty()) << "no show starts";
        } else {
            ASSERT_TRUE(load());
            EXPECT_EQ(form->StoredPassword, c.expected);
        }
    }
}

TEST_F(StoredPasswordLoad, APasswordBesideTheProgramsHoldsUntilTheUserHasOneOfTheirOwn) {
    addPicture("1.png", {10, 10}, Qt::red);
    configureShow();
    setSetting("PasswordEnabled", "1");
    // Only the program's directory holds a password at first, and load() falls back to it. Once
    // storePassword() has written the user's own, the next load() takes that one, though the other
    // file is still there.
    modCrypt::WriteStoredPassword(programDir(), "from an earlier install");
    ASSERT_TRUE(load());
    EXPECT_EQ(form->StoredPassword, "from an earlier install");
    storePassword("the user's own");
    ASSERT_TRUE(load());
    EXPECT_EQ(form->StoredPassword, "the user's own");
}

// Any eight printable characters are a header under any offsets the build
// allows, so text that was never written as a password file still deciphers:
// to a password of the text's length after its header, which locks the show.
TEST_F(StoredPasswordLoad, ForeignTextInTheFileGivesAPasswordOfItsLength) {
    addPicture("1.png", {10, 10}, Qt::red);
    configureShow();
    setSetting("PasswordEnabled", "1");
    // The line has 31 characters before its line end: the first 8, "hello, t", are taken as the
    // header and the other 23 as the enciphered password.
    std::ofstream(passwordFile()) << "hello, this is no password file\r\n";
    ASSERT_TRUE(load());
    EXPECT_EQ(form->StoredPassword.size(), 23u) << "\"his is no password file\", deciphered";
    // The same length with other text shows that the rest was deciphered and not taken over as it
    // stood.
    EXPECT_NE(form->StoredPassword, "his is no password file");
}

}  // namespace
