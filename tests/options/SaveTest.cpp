// OK and Cancel: what is saved, what is not, and the recovery.
#include <sys/stat.h>
#include <unistd.h>

#include <QListWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "OptionsFixture.h"
#include "Registry.h"
#include "UnprivilegedUser.h"
#include "storage/modCrypt.h"
#include "toolkit/MsgBox.h"

namespace fs = std::filesystem;
using fixtures::AsUnprivilegedUser;
using Shown = toolkit::MessageBoxRecorder::Shown;

namespace {

// The usual course is open(), then changes to the controls, then pressOK(). A password that should
// already be there has to be stored before open(), since it is read only while loading.
class Save : public OptionsFixture {
  protected:
    void SetUp() override {
        // Has to run first, because it sets the root that the picture directory lies in.
        OptionsFixture::SetUp();
        pictures = root + "/pictures";
        fs::create_directory(pictures);
    }
    // A window opened on `pictures`, the given seconds and the box checked.
    void open(const std::string& seconds = "10") {
        setSetting("PicturePath", pictures);
        setSetting("ChangeTime", seconds);
        setSetting("PasswordEnabled", "1");
        load();
    }
    // Replaces the whole text of both boxes at once, without key events.
    void type(const std::string& password, const std::string& again) {
        form->txtPassword.setText(password);
        form->txtReEnter.setText(again);
    }
    // True means that the program ended, not that the save succeeded: a store that cannot be
    // written ends it as well. False means that the window stayed open, as after a mismatch.
    bool pressOK() {
        return ends([&] { form->cmdOK_Click(); });
    }
    std::string store() const { return root + "/config/kova/user.reg"; }
    std::string pictures;
    // Compared with the whole record of boxes, so it also demands that no other message was shown.
    const std::vector<Shown> saveError{
        {"Error saving the settings!", toolkit::vbCritical, "Options"}};
};

TEST_F(Save, OKSavesTheThreeSettingsAndThePasswordThenEnds) {
    open();
    fs::create_directory(pictures + "/new");
    form->Dir1.setPath(pictures + "/new");
    form->txtTime.setText("30");
    type("secret", "secret");
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setting("PicturePath"), pictures + "/new");
    EXPECT_EQ(setting("ChangeTime"), "30");
    // setting() gives back text for either type, so the stored type has to be checked separately.
    EXPECT_EQ(storedValue("ChangeTime").type, platform::REG_DWORD);
    EXPECT_EQ(setting("PasswordEnabled"), "1");
    EXPECT_EQ(storedPassword(), "secret");
    // The mode has to be exactly 0600, which keeps the password file from other users of the
    // machine.
    EXPECT_EQ(fs::status(passwordFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Save, EnterInTheSecondPasswordBoxDoesWhatOKDoes) {
    open();
    type("secret", "secret");
    // The character code of the Enter key, carriage return.
    std::int16_t enter = 13;
    EXPECT_TRUE(ends([&] { form->txtReEnter_KeyPress(enter); }));
    EXPECT_EQ(storedPassword(), "secret");
    EXPECT_EQ(setting("PicturePath"), pictures);

    // And with a mismatch it stops just as OK does.
    open();
    // The two differ only in the case of the last letter, so the comparison has to be
    // case-sensitive.
    type("secret", "secreT");
    EXPECT_FALSE(ends([&] { form->txtReEnter_KeyPress(enter); }));
    // One box in total also shows that the matching passwords above brought up none.
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// The mismatch has to be found before anything is written. The seconds show it: 99 is in the box,
// yet the store still holds 10 afterwards.
TEST_F(Save, PasswordsThatDifferWhileCheckedKeepTheWindowOpenAndWriteNothing) {
    storePassword("old");
    open("10");
    form->txtTime.setText("99");
    type("secret", "Secret");
    const std::string before = readFile(passwordFile());
    EXPECT_FALSE(pressOK());
    EXPECT_EQ(boxes.shown,
              (std::vector<Shown>{{"Passwords don't match!", toolkit::vbExclamation, "Password"}}));
    EXPECT_EQ(setting("ChangeTime"), "10");
    EXPECT_EQ(readFile(passwordFile()), before);
    // Had the refused OK cleared the flag, the corrected one below could end the program without
    // writing the password.
    EXPECT_TRUE(form->PasswordChanged) << "kept as it was";

    // Corrected, OK goes through.
    form->txtReEnter.setText("secret");
    EXPECT_TRUE(pressOK());
    EXPECT_EQ(storedPassword(), "secret");
}

// Unchecked, the boxes are not compared and "second" is dropped without a message. The next window
// then fills both boxes with "first".
TEST_F(Save, PasswordsThatDifferWhileUncheckedSaveTheFirstBox) {
    open();
    form->chkPassword.setValue(0);
    type("first", "second");
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setting("PasswordEnabled"), "0");
    EXPECT_EQ(storedPassword(), "first");

    load();
    EXPECT_EQ(form->txtPassword.Text(), "first");
    EXPECT_EQ(form->txtReEnter.Text(), "first");
}

// Emptying the boxes is a change like any other: the file is rewritten to hold an empty password,
// not deleted, and the password stays enabled.
TEST_F(Save, EmptyingBothBoxesStoresTheEmptyPassword) {
    storePassword("secret");
    open();
    type("", "");
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setting("PasswordEnabled"), "1");
    ASSERT_TRUE(exists(passwordFile()));
    // An empty password adds no bytes of its own, so 8 bytes of header and 2 of line end make 10.
    EXPECT_EQ(readFile(passwordFile()).size(), 10u) << "the header and CR LF alone";
    EXPECT_EQ(storedPassword(), "");
}

TEST_F(Save, AnUntouchedLoadedPasswordIsWrittenAgain) {
    storePassword("secret");
    open();
    // Replaces the file behind the open window. OK then writes what the window loaded, which shows
    // that the file really is written again and not merely left alone.
    storePassword("changed meanwhile");
    EXPECT_TRUE(pressOK());
    EXPECT_EQ(storedPassword(), "secret");
}

// No password loaded and none typed: a file that is there stays as it was,
// for only a password typed anew replaces it; with none there at all and
// the box checked, the saver would have nothing to check against, and the
// two empty boxes are stored as what they are, the empty password.
TEST_F(Save, NoPasswordLoadedAndNoneTypedWritesOnlyTheEmptyPasswordWhereNoFileIs) {
    const std::string unreadable = "cut\r\n";
    struct Case {
        const char* what;
        bool filePresent;
        // The value given to the check box after loading, and the one expected in PasswordEnabled
        // after OK.
        int box;
        std::string fileAfter;  // empty: no file
    } cases[] = {
        {"a file that cannot be read, checked", true, 1, unreadable},
        {"a file that cannot be read, unchecked", true, 0, unreadable},
        {"no file, unchecked", false, 0, ""},
        {"no file, checked", false, 1, modCrypt::EncodeCounter(0) + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, and the cases without one depend on its absence.
        fs::remove(passwordFile());
        if (c.filePresent) writePasswordFile(unreadable);
        open();
        // open() always stores 1 for PasswordEnabled, so the unchecked cases have to change the
        // box afterwards.
        form->chkPassword.setValue(c.box);
        // The flag is false in all four cases, so what is written depends only on whether a file
        // is there and on the check box.
        EXPECT_FALSE(form->PasswordChanged);
        EXPECT_TRUE(pressOK());
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(setting("PasswordEnabled"), std::to_string(c.box));
        EXPECT_EQ(exists(passwordFile()), !c.fileAfter.empty());
        if (!c.fileAfter.empty()) {
            EXPECT_EQ(readFile(passwordFile()), c.fileAfter);
        }
    }
}

// The seconds box as typed, and how it is stored.
struct Seconds {
    const char* name;
    // Set as the text of the box, within its limit of three characters.
    const char* typed;
    // Expected both from the store and in the box of the next window.
    const char* readBack;
    // The registry type of the stored value: a number for digits, a string for the empty box.
    std::uint32_t type;
};

class SaveSeconds : public Save, public ::testing::WithParamInterface<Seconds> {};

// "007" is stored as the number 7, so the next window shows "7" and the zeros are lost. An empty
// box stays empty text and does not turn into 0, which is a value of its own.
TEST_P(SaveSeconds, AreStoredAsANumberOrAsEmptyText) {
    open();
    form->txtTime.setText(GetParam().typed);
    EXPECT_TRUE(pressOK());
    EXPECT_EQ(setting("ChangeTime"), GetParam().readBack);
    EXPECT_EQ(storedValue("ChangeTime").type, GetParam().type);
    load();
    EXPECT_EQ(form->txtTime.Text(), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Values, SaveSeconds,
                         ::testing::Values(Seconds{"LeadingZeros", "007", "7", platform::REG_DWORD},
                                           Seconds{"Zero", "0", "0", platform::REG_DWORD},
                                           Seconds{"ThreeDigits", "999", "999",
                                                   platform::REG_DWORD},
                                           Seconds{"Empty", "", "", platform::REG_SZ}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Only the value 1 asks for matching passwords. With the box grayed, "one" and "two" go through
// without a message, and the 2 is stored as a number.
TEST_F(Save, TheGrayedBoxIsSavedAsTwoWithoutAMismatchTest) {
    setSetting("PasswordEnabled", "2");
    load();
    type("one", "two");
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setting("PasswordEnabled"), "2");
    EXPECT_EQ(storedValue("PasswordEnabled").type, platform::REG_DWORD);
}

TEST_F(Save, CancelAndTheCloseButtonSaveNothing) {
    storePassword("old");
    const std::string before = readFile(passwordFile());
    // The first round presses Cancel, the second closes the window. Both have to end the program,
    // and open() puts the settings back to the same start for each.
    for (int way = 0; way < 2; ++way) {
        open("10");
        form->txtTime.setText("42");
        form->chkPassword.setValue(0);
        // Even a matching new password with the box unchecked, which OK would save without a
        // question, must leave no trace.
        type("new", "new");
        EXPECT_TRUE(ends([&] {
            if (way == 0) {
                form->cmdCancel_Click();
            } else {
                form->close();
            }
        }));
        EXPECT_EQ(setting("ChangeTime"), "10");
        EXPECT_EQ(setting("PasswordEnabled"), "1");
        EXPECT_EQ(readFile(passwordFile()), before);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The file beside the programs is read only while the user has none. OK writes the password to the
// user's own directory, and from then on a change to the older file has no effect.
TEST_F(Save, APasswordBesideTheProgramsIsLoadedAndSavedAsTheUsersOwn) {
    modCrypt::WriteStoredPassword(programDir, "earlier");
    const std::string before = readFile(oldPasswordFile());
    open();
    EXPECT_EQ(form->txtPassword.Text(), "earlier") << "an earlier install's password holds";
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    // Read from the user's directory by name, because storedPassword() could also find the file
    // beside the programs.
    EXPECT_EQ(modCrypt::ReadStoredPassword(root + "/data/kova"), "earlier");
    EXPECT_EQ(readFile(oldPasswordFile()), before) << "not written again";

    modCrypt::WriteStoredPassword(programDir, "changed beside the programs");
    load();
    EXPECT_EQ(form->txtPassword.Text(), "earlier") << "the user's own file is read from now on";
}

// OK with a store that cannot be written: the recovery's message, and what
// the failing step and the steps after it would have written is as it was.
// The ways each store fails are the storage tests'; here one way each.
TEST_F(Save, AStoreThatCannotBeWrittenIsReportedAndWhatItHeldStays) {
    const std::string damaged = "this is no registry file\n";
    struct Case {
        const char* what;
        // Run after load(), so the window opens on intact stores and only the save meets the
        // damage.
        std::function<void()> breakIt;
        bool unprivileged;  // the superuser writes read-only files regardless
        bool settingsFail;  // the settings store fails, before the password
    } cases[] = {
        {"the settings store", [&] { writeFile(store(), damaged); }, false, true},
        {"the password file", [&] { chmod(passwordFile().c_str(), 0400); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storePassword("old");
        const std::string before = readFile(passwordFile());
        setSetting("PicturePath", pictures);
        setSetting("ChangeTime", "10");
        setSetting("PasswordEnabled", "0");
        load();
        form->chkPassword.setValue(1);
        form->txtTime.setText("42");
        type("new", "new");
        c.breakIt();
        bool ended = false;
        {
            // Lives only in this block, so that the original user is back before the files are
            // checked and their modes restored.
            std::optional<AsUnprivilegedUser> user;
            if (c.unprivileged) user.emplace(root);
            // Without the change of user the read-only file would be written after all, so the
            // test stops here instead of giving a misleading result.
            ASSERT_TRUE(!user || user->ok());
            ended = pressOK();
        }
        // The program ends even though the save failed; the message is all the user gets.
        EXPECT_TRUE(ended);
        EXPECT_EQ(boxes.shown, saveError);
        // The next round compares the whole record again.
        boxes.shown.clear();
        EXPECT_EQ(readFile(passwordFile()), before) << "the old password whole";
        for (const auto& entry : fs::directory_iterator(fs::path(passwordFile()).parent_path())) {
            // Position 0 would mean that the name starts with "PASSWORD.DAT." and something after
            // the dot. The password file itself has no such dot and passes.
            EXPECT_EQ(entry.path().filename().string().rfind("PASSWORD.DAT.", 0), std::string::npos)
                << "a temporary file left behind: " << entry.path();
        }
        if (c.settingsFail) {
            EXPECT_EQ(readFile(store()), damaged) << "a damaged store is kept";
        } else {
            // Shows the order of the save: the seconds come before the password, and
            // PasswordEnabled comes after it. A failure in between therefore leaves 42 stored but
            // the password still off, so the old password is never enabled unasked.
            EXPECT_EQ(setting("ChangeTime"), "42") << "the settings before it stay written";
            EXPECT_EQ(setting("PasswordEnabled"), "0") << "not switched on without its password";
        }
        // Makes the file writable again and drops the store, damaged or not, so that the next
        // round can set up its own.
        chmod(passwordFile().c_str(), 0600);
        fs::remove(store());
    }
}

// A picture directory whose names are not UTF-8, stored by an earlier OK or
// by hand: the window opens on it and OK, nothing changed, stores it again
// byte for byte.
struct BytesPath {
    const char* name;
    // Raw bytes, not text: converting them to a QString and back would lose those that are not
    // UTF-8.
    std::string dir;    // below the test's root
    std::string drive;  // a mount point below the root it lies on, or none
    QString shows;      // how its last name shows in the directory list
};

class SaveBytesPath : public Save, public ::testing::WithParamInterface<BytesPath> {};

TEST_P(SaveBytesPath, OKWithNothingChangedStoresThePathByteForByte) {
    const BytesPath& c = GetParam();
    const std::string dir = root + "/" + c.dir;
    fs::create_directories(dir);
    if (!c.drive.empty()) setMounts({{root + "/" + c.drive, "nfs"}});
    setSetting("PicturePath", dir);
    setSetting("ChangeTime", "10");
    setSetting("PasswordEnabled", "0");
    // Taken before the window opens. Comparing the whole file afterwards covers the types of the
    // values as well as the path.
    const std::string stored = readFile(store());
    load();

    EXPECT_EQ(form->Dir1.Path(), dir) << "not the working directory";
    // Without a mount point of its own, the path lies on the root file system.
    EXPECT_EQ(form->Drive1.Drive().root, c.drive.empty() ? "/" : root + "/" + c.drive);
    const QListWidgetItem* current = form->Dir1.list()->currentItem();
    ASSERT_NE(current, nullptr);
    // Only the display may replace bytes; the path checked above has to keep them.
    EXPECT_EQ(current->text().trimmed(), c.shows);
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(setting("PicturePath"), dir);
    EXPECT_EQ(readFile(store()), stored) << "the store as it was";
}

// A byte such as 0xfc that is not valid UTF-8 shows as U+FFFD, so "Fr\xfchling" cannot be
// recovered from its entry in the list. The last case puts such a byte in the mount point too, so
// the drive has to be matched by bytes as well.
INSTANTIATE_TEST_SUITE_P(Names, SaveBytesPath,
                         ::testing::Values(BytesPath{"Latin1", "pictures/Fr\xfchling", "",
                                                     QStringLiteral("Fr\ufffdhling")},
                                           BytesPath{"FfFeAboveLatin1", "pictures/\xff\xfe/caf\xe9",
                                                     "", QStringLiteral("caf\ufffd")},
                                           BytesPath{"OnADriveNamedInLatin1", "stick\xe9/photos",
                                                     "stick\xe9", QStringLiteral("photos")}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(Save, ALoadedPasswordThatIsNotUtf8IsWrittenAgainAsItWas) {
    storePassword("caf\xe9");
    open();
    // The box can show only the replacement character, so saving its text would change the
    // password. OK has to write the bytes that were loaded, with 0xe9 at the end.
    EXPECT_EQ(form->txtPassword.edit()->text(), QStringLiteral("caf\ufffd"));
    EXPECT_TRUE(pressOK());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(storedPassword(), "caf\xe9");
}

}  // namespace
