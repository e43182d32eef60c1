// Opening the window: the stored settings and password in the controls.
#include <QLineEdit>
#include <filesystem>

#include "OptionsFixture.h"
#include "toolkit/DriveListBox.h"

namespace fs = std::filesystem;

namespace {

using Load = OptionsFixture;

// SetUp stores no settings and no password, so this is what an empty store gives: the list stays
// at the process's working directory. Drive1 shows "/" because setMounts({}) names no mount point
// besides the root file system.
TEST_F(Load, FirstRunLeavesEveryControlAsDesigned) {
    load();
    EXPECT_EQ(form->Dir1.Path(), workDir);
    EXPECT_EQ(form->Drive1.Drive().root, "/");
    EXPECT_EQ(form->txtTime.Text(), "");
    EXPECT_EQ(form->chkPassword.Value(), 0);
    // Both boxes stay enabled although chkPassword is 0, so an unchecked setting does not lock
    // them on load.
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_EQ(box->Text(), "");
        EXPECT_TRUE(box->Enabled());
    }
    // The flag has to stay false here, or OK would take the two empty boxes for a password that
    // had been entered.
    EXPECT_FALSE(form->PasswordChanged);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(exists(passwordFile())) << "loading writes nothing";
}

TEST_F(Load, ShowsTheStoredDirectoryAndSeconds) {
    fs::create_directories(root + "/pictures/summer");
    setSetting("PicturePath", root + "/pictures/summer");
    setSetting("ChangeTime", "15");
    load();
    EXPECT_EQ(form->Dir1.Path(), root + "/pictures/summer");
    EXPECT_EQ(form->txtTime.Text(), "15");
}

// The stored directory is never created. Loading has to fall back to workDir without a message
// box, so a removed directory cannot keep the window from opening.
TEST_F(Load, AStoredDirectoryThatIsGoneLeavesTheListWhereItStarts) {
    setSetting("PicturePath", root + "/gone");
    load();
    EXPECT_EQ(form->Dir1.Path(), workDir);
    EXPECT_TRUE(boxes.shown.empty());
}

// What PasswordEnabled and a stored password "secret" make of the controls.
struct PasswordState {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* enabled;  // nullptr: not stored at all
    // The check box value expected after loading: 0 unchecked, 1 checked, 2 grayed.
    int value;
};

class LoadPasswordState : public OptionsFixture,
                          public ::testing::WithParamInterface<PasswordState> {};

TEST_P(LoadPasswordState, CheckBoxFollowsTheSettingAndTheBoxesHoldThePassword) {
    // A null pointer skips the call, so the setting is absent. The "Empty" case does store a
    // value, an empty one, and both have to load as 0.
    if (GetParam().enabled) setSetting("PasswordEnabled", GetParam().enabled);
    storePassword("secret");
    load();
    EXPECT_EQ(form->chkPassword.Value(), GetParam().value);
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_TRUE(box->Enabled()) << "no value disables the boxes while loading";
        EXPECT_EQ(box->Text(), "secret") << "read whatever PasswordEnabled holds";
        // The selection covers the six characters of "secret", so typing into the box replaces the
        // loaded password instead of adding to it.
        EXPECT_EQ(box->SelLength(), 6) << "the whole text selected";
        EXPECT_EQ(box->edit()->echoMode(), QLineEdit::Password);
    }
    // PasswordChanged tells OK that there is a password to write, so one that was only loaded is
    // saved again. PasswordTyped stays false because no key was pressed.
    EXPECT_TRUE(form->PasswordChanged) << "loading a password counts as a change";
    EXPECT_FALSE(form->PasswordTyped) << "but it is not typing";
    EXPECT_TRUE(boxes.shown.empty());
}

// Just 0, 1 and 2 are taken over as they are. "3" and "-1" are numbers outside that range and load
// as 0, the same as a missing, empty or non-numeric value.
INSTANTIATE_TEST_SUITE_P(
    Values, LoadPasswordState,
    ::testing::Values(PasswordState{"Checked", "1", 1}, PasswordState{"Unchecked", "0", 0},
                      PasswordState{"Grayed", "2", 2}, PasswordState{"Missing", nullptr, 0},
                      PasswordState{"Empty", "", 0}, PasswordState{"NotANumber", "yes", 0},
                      PasswordState{"Three", "3", 0}, PasswordState{"MinusOne", "-1", 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Which files do not decipher is the storage tests' to say; here one.
TEST_F(Load, APasswordFileThatDoesNotDecipherLeavesTheBoxesEmpty) {
    // With the password enabled, the empty boxes below can come only from the file that does not
    // decipher, not from the setting.
    setSetting("PasswordEnabled", "1");
    writePasswordFile("short\r\n");
    load();
    EXPECT_EQ(form->txtPassword.Text(), "");
    EXPECT_EQ(form->txtReEnter.Text(), "");
    EXPECT_FALSE(form->PasswordChanged);
    EXPECT_TRUE(boxes.shown.empty());
}

// The password file exists here and can be read, but it puts nothing in the boxes. PasswordChanged
// therefore ends up as on a first run with no file.
TEST_F(Load, AStoredEmptyPasswordIsNoChange) {
    storePassword("");
    load();
    EXPECT_EQ(form->txtPassword.Text(), "");
    EXPECT_FALSE(form->PasswordChanged);
}

// The share is an ordinary directory below the test's root which the mount table declares to be a
// mount point. Both "/" and the share contain the stored path, and the drive list has to choose
// the nearer one, the share.
TEST_F(Load, APathOnAnotherDriveMovesTheDriveListAndStays) {
    const std::string share = root + "/share";
    fs::create_directories(share + "/holiday");
    setMounts({{share, "nfs"}});
    setSetting("PicturePath", share + "/holiday");
    load();
    EXPECT_EQ(form->Drive1.Drive().root, share);
    // The drive's current directory is the directory just loaded, so the
    // saved picture directory survives opening the window and pressing OK.
    EXPECT_EQ(form->Dir1.Path(), share + "/holiday");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Load, WindowIsTheFixedSizeDialogWithItsControlsInTabOrder) {
    // The window is shown and its events are processed, so the initial focus has settled before it
    // is checked.
    start();
    EXPECT_EQ(form->windowTitle().toStdString(), "Mirovanta screensaver options");
    EXPECT_EQ(form->size(), QSize(200, 423));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "not resizable";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    // Where the focus lands: a text box's line edit.
    const QWidget* order[] = {form->Drive1.widget(),    form->Dir1.widget(),
                              form->txtTime.edit(),     form->chkPassword.widget(),
                              form->txtPassword.edit(), form->txtReEnter.edit(),
                              form->cmdOK.widget(),     form->cmdCancel.widget()};
    EXPECT_EQ(form->focusWidget(), order[0]) << "the focus starts on the drive list";
    // Starts from each expected stop and searches for the one after it, so a failure names the
    // stop where the order breaks.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        const QWidget* next = order[i - 1]->nextInFocusChain();
        // Tab passes over what takes no focus, and over what hands it on.
        while (next->focusPolicy() == Qt::NoFocus || next->focusProxy() != nullptr)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i]) << "after tab stop " << i - 1;
    }
    // Three characters limit the seconds to 999.
    EXPECT_EQ(form->txtTime.MaxLength(), 3);
    EXPECT_EQ(form->txtPassword.MaxLength(), 20);
    EXPECT_EQ(form->txtReEnter.MaxLength(), 20);
}

}  // namespace
