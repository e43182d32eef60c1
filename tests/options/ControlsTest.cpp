// The controls in use: the check box, the two lists kept in step, and the
// keys the text boxes take.
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "OptionsFixture.h"
#include "toolkit/MsgBox.h"

namespace fs = std::filesystem;

namespace {

using Controls = OptionsFixture;

// The setting and the password are stored before start(), so the form opens with "secret" in both
// boxes. Setting the check box's value from code is enough to bring the change about; nothing is
// clicked here.
TEST_F(Controls, UncheckingDisablesThePasswordBoxesAndCheckingBringsThemBack) {
    setSetting("PasswordEnabled", "1");
    storePassword("secret");
    start();
    form->chkPassword.setValue(0);
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_FALSE(box->Enabled());
        EXPECT_EQ(box->Text(), "secret") << "the text stays";
    }

    // Checking enables both boxes, selects all the text in each (6 characters for "secret") and
    // puts the focus into the first one. The order of the two values matters: only after
    // unchecking does the 1 count as a change to react to.
    form->chkPassword.setValue(1);
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_TRUE(box->Enabled());
        EXPECT_EQ(box->SelLength(), 6) << "the whole text selected again";
    }
    EXPECT_EQ(form->focusWidget(), form->txtPassword.edit());
}

// Value 2 is the third state of the check box, neither checked nor unchecked. It is entered once
// from unchecked and once from checked, since a handler that took it for either of the two would
// go unnoticed from that same side.
TEST_F(Controls, TheGrayedStateLeavesThePasswordBoxesAlone) {
    setSetting("PasswordEnabled", "1");
    storePassword("secret");
    start();
    // Where checking the box would change things: the focus elsewhere, the
    // password's text not selected, the boxes as unchecking leaves them.
    form->chkPassword.setValue(0);
    form->txtTime.SetFocus();
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) box->setSelLength(0);

    form->chkPassword.setValue(2);
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_FALSE(box->Enabled()) << "not enabled as checking does";
        EXPECT_EQ(box->SelLength(), 0) << "its text not selected as checking does";
    }
    EXPECT_EQ(form->focusWidget(), form->txtTime.edit()) << "the focus stays where it was";

    // Now from the other side: 1 enables the boxes and 2 must leave them so. The first half could
    // not show this, as the boxes were disabled there already.
    form->chkPassword.setValue(1);
    form->chkPassword.setValue(2);
    for (auto* box : {&form->txtPassword, &form->txtReEnter}) {
        EXPECT_TRUE(box->Enabled()) << "not disabled as unchecking does";
    }
}

// Gives the form a second drive besides the root: a plain directory in the test's own tree, which
// the mount table names as a network mount. Nothing is really mounted, so a test can take the
// drive away by changing the table or by removing the directory.
class Drives : public OptionsFixture {
  protected:
    // The base's SetUp goes first, as the paths below are built on its root. The table needs no
    // line for "/", which the drive list offers whatever the table holds.
    void SetUp() override {
        OptionsFixture::SetUp();
        share = root + "/share";
        fs::create_directories(share + "/holiday");
        setMounts({{share, "nfs"}});
    }
    // Picks a drive as a person does, in the list.
    void pick(const std::string& drive) {
        // The combo box's rows stand in the order of drives(), so a place in the one serves as the
        // row in the other. Qt reports a new index only when it differs from the current one, so a
        // test has to pick a drive other than the one shown. A failed ASSERT here ends pick, not
        // the test that called it.
        const auto drives = form->Drive1.drives();
        const auto at = std::find(drives.begin(), drives.end(), drive);
        ASSERT_NE(at, drives.end()) << drive;
        form->Drive1.combo()->setCurrentIndex(static_cast<int>(at - drives.begin()));
    }
    // The second drive's mount point, without a slash at its end, as the lists give it back.
    std::string share;
};

// Nothing is stored as the picture path, so the form starts in the working directory, on the root
// drive. Opening share/holiday in the directory list is what the share remembers: after a visit to
// "/" it opens there again and not at its mount point.
TEST_F(Drives, PickingADriveMovesTheDirectoryListAndEachDriveKeepsItsPlace) {
    load();
    ASSERT_EQ(form->Drive1.drives(), (std::vector<std::string>{"/", share}));
    pick(share);
    EXPECT_EQ(form->Dir1.Path(), share) << "a drive first opens at its mount point";
    form->Dir1.setPath(share + "/holiday");
    EXPECT_EQ(form->Drive1.Drive().root, share);

    pick("/");
    EXPECT_EQ(form->Dir1.Path(), workDir) << "the root drive holds the working directory";
    pick(share);
    EXPECT_EQ(form->Dir1.Path(), share + "/holiday");
    EXPECT_TRUE(boxes.shown.empty());
}

// The form starts on the share, and root is the directory that holds the share. No mount point but
// "/" lies at or above it, so the drive list has to follow the directory list back to "/".
TEST_F(Drives, OpeningADirectoryAboveAMountPointGoesThereAndOntoItsDrive) {
    setSetting("PicturePath", share + "/holiday");
    load();
    form->Dir1.setPath(root);
    EXPECT_EQ(form->Dir1.Path(), root);
    EXPECT_EQ(form->Drive1.Drive().root, "/");
}

// The share's directory is still on the disk here; only its line in the mount table goes. Both
// lists must then return to the root drive, at the directory last opened there, else the one
// loaded: with pictures loaded and summer opened after it, summer shows.
TEST_F(Drives, ADriveThatIsNotReadyLeavesBothListsAtDriveCsCurrentDirectory) {
    const std::string pictures = root + "/pictures";
    const std::string summer = pictures + "/summer";
    fs::create_directories(summer);
    struct Case {
        const char* what;
        std::string loaded;
        std::string opened;  // empty: none
        std::string shown;
    } cases[] = {
        {"nothing stored: the working directory", "", "", workDir},
        {"the directory loaded", pictures, "", pictures},
        {"the directory last opened on the root drive", pictures, summer, summer},
        {"the root itself when it was opened last", pictures, "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before took the mount away, so it is put back before load(), which needs it to
        // offer the share. It may go again only after load(), or pick would not find the drive in
        // the list.
        setMounts({{share, "nfs"}});
        setSetting("PicturePath", c.loaded);
        load();
        if (!c.opened.empty()) form->Dir1.setPath(c.opened);
        setMounts({});  // unmounted while the window was open
        pick(share);
        EXPECT_EQ(boxes.shown, (std::vector<toolkit::MessageBoxRecorder::Shown>{
                                   {"Drive not ready!", toolkit::vbExclamation, "Options"}}));
        boxes.shown.clear();
        // Picking has already moved the combo box to the share, so its text is checked too: a
        // refusal has to move the visible row back, not just the drive.
        EXPECT_EQ(form->Drive1.Drive().root, "/");
        EXPECT_EQ(form->Drive1.combo()->currentText().toStdString(), "/");
        EXPECT_EQ(form->Dir1.Path(), c.shown) << "both lists on the root drive";
    }
}

// The reverse of the drive taken out of the table: the mount is still listed, but its directory is
// gone. Either one alone makes the drive not ready.
TEST_F(Drives, AMountPointThatCannotBeOpenedIsNotReady) {
    load();
    fs::remove_all(share);
    pick(share);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].prompt, "Drive not ready!");
    EXPECT_EQ(form->Dir1.Path(), workDir);
}

// The handler gets the key's code by reference and sets it to 0 to swallow the key. 8 is Backspace
// and 13 is Enter; '/' and ':' are the neighbours of '0' and '9' in ASCII, so a range one too wide
// at either end fails.
TEST_F(Controls, TheTimeBoxTakesDigitsAndBackspaceOnly) {
    struct Case {
        std::int16_t code;
        bool passes;
    } cases[] = {{'0', true},  {'9', true},  {8, true},    {'a', false}, {'Z', false},
                 {' ', false}, {'-', false}, {'+', false}, {'.', false}, {',', false},
                 {13, false},  {'/', false}, {':', false}};
    load();
    for (const auto& c : cases) {
        std::int16_t code = c.code;
        form->txtTime_KeyPress(code);
        EXPECT_EQ(code, c.passes ? c.code : 0) << "code " << c.code;
    }
}

// Of "1a -2.+x" only 1 and 2 get in. Backspace leaves "1"; of "2345" the 2 and the 3 then fill the
// box to three digits, and the 4 and the 5 are refused.
TEST_F(Controls, TypingIntoTheTimeBoxKeepsAtMostThreeDigits) {
    start();
    QLineEdit* box = form->txtTime.edit();
    typeInto(box, "1a -2.+x");
    EXPECT_EQ(form->txtTime.Text(), "12");
    pressKey(box, Qt::Key_Backspace, "\b");
    EXPECT_EQ(form->txtTime.Text(), "1");
    typeInto(box, "2345");
    EXPECT_EQ(form->txtTime.Text(), "123") << "a fourth digit is refused";
    pressKey(box, Qt::Key_Return, "\r");
    EXPECT_EQ(form->txtTime.Text(), "123");
}

TEST_F(Controls, TypingAPasswordShowsAsterisksAndCountsAsAChange) {
    start();
    typeInto(form->txtPassword.edit(), "abc");
    EXPECT_TRUE(form->PasswordChanged);
    EXPECT_EQ(form->txtPassword.Text(), "abc");
    EXPECT_EQ(form->txtPassword.edit()->displayText().toStdString(), "***");
    // The box holds 3 characters already, so 17 of the 30 fit before the limit of 20.
    typeInto(form->txtPassword.edit(), std::string(30, 'x'));
    EXPECT_EQ(form->txtPassword.Text().size(), 20u);
}

TEST_F(Controls, EnterInThePasswordBoxMovesOnToTheSecondWithItsTextSelected) {
    start();
    // The second box needs some text first: in an empty one the selection would be 0 long whether
    // or not Enter selected it.
    form->txtReEnter.setText("again");
    form->txtPassword.SetFocus();
    pressKey(form->txtPassword.edit(), Qt::Key_Return, "\r");
    EXPECT_EQ(form->focusWidget(), form->txtReEnter.edit());
    EXPECT_EQ(form->txtReEnter.SelLength(), 5);
}

// 8 is Backspace and 27 is Escape. Enter is left out because the first box acts on it. One
// variable goes through both handlers, which works because the first must leave it as it was.
TEST_F(Controls, OtherKeysInThePasswordBoxesPassUnchanged) {
    load();
    for (std::int16_t code : {std::int16_t{'a'}, std::int16_t{'*'}, std::int16_t{' '},
                              std::int16_t{8}, std::int16_t{27}}) {
        std::int16_t key = code;
        form->txtPassword_KeyPress(key);
        EXPECT_EQ(key, code);
        form->txtReEnter_KeyPress(key);
        EXPECT_EQ(key, code);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace

namespace {

// Tab comes with a text of its own, code 9, which is neither a digit nor Backspace. It has to move
// the focus all the same, and leave nothing in the box.
TEST_F(Controls, TabMovesOnFromTheTimeBoxInsteadOfBeingFiltered) {
    start();
    form->txtTime.SetFocus();
    pressKey(form->txtTime.edit(), Qt::Key_Tab, "\t");
    EXPECT_EQ(form->focusWidget(), form->chkPassword.widget());
    EXPECT_EQ(form->txtTime.Text(), "");
}

}  // namespace
