// The window of more options as it reads: what it says beside a setting
// that needs another, how far its arrows step, and the words of a save that
// fails.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "OptionsFixture.h"
#include "options/MoreOptions.h"

namespace {

// The tests here create MoreOptions themselves and never call load(), so the fixture's form stays
// null. What they take from the fixture is the temporary home and the access to its settings.
class MoreOptionsWindow : public OptionsFixture {
  protected:
    // The settings file below the XDG_CONFIG_HOME that SetUp points into the test's root.
    std::string store() const { return root + "/config/kova/user.reg"; }
    // The check box or spin box of the row that sets `name`.
    template <typename Control>
    Control* control(MoreOptions& window, const char* name) {
        // Counts the rows of the wanted kind that come before `name` and takes the control at that
        // position. With the rows Check, Number, Number, the last row has nth 1 and gives the
        // second spin box. This holds only while the window creates its controls in row order and
        // has no other controls of that type before them.
        const auto& rows = MoreOptions::rows();
        std::vector<Control*> controls;
        for (auto* c : window.findChildren<Control*>()) controls.push_back(c);
        std::size_t nth = 0;
        for (const auto& row : rows) {
            const bool mine = std::is_same_v<Control, QCheckBox>
                                  ? row.kind == MoreOptions::Row::Kind::Check
                                  : row.kind == MoreOptions::Row::Kind::Number;
            if (!mine) continue;
            // Fewer controls than rows gives null instead of an access past the end. A name that
            // belongs to a row of the other kind ends in the null below.
            if (std::string(row.value.name) == name) return nth < controls.size() ? controls[nth] : nullptr;
            ++nth;
        }
        return nullptr;
    }
};

TEST_F(MoreOptionsWindow, TheLoginPasswordSaysInTheWindowThatItNeedsEnablePassword) {
    MoreOptions window;
    window.show();
    QCheckBox* login = nullptr;
    for (auto* box : window.findChildren<QCheckBox*>())
        if (box->text() == "Use my login password") login = box;
    ASSERT_NE(login, nullptr);
    const QLabel* note = nullptr;
    // The buddy ties the note to its box, so the label is found whatever its text says.
    for (auto* label : window.findChildren<QLabel*>())
        if (label->buddy() == login) note = label;
    ASSERT_NE(note, nullptr) << "nothing in the window beside the box";
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("\"Enable password\" ticked in the options window"))
        << note->text().toStdString();
    // Below its box, not somewhere else in the window.
    EXPECT_GT(note->mapTo(&window, QPoint(0, 0)).y(), login->mapTo(&window, QPoint(0, 0)).y());
}

TEST_F(MoreOptionsWindow, TheArrowsStepTheFadeBy100MsAndTheBlankingBy10s) {
    MoreOptions window;
    QSpinBox* fade = control<QSpinBox>(window, "Transition");
    QSpinBox* blank = control<QSpinBox>(window, "BlankAfter");
    // Stops the test before a null control is used.
    ASSERT_TRUE(fade && blank);
    ASSERT_EQ(fade->suffix(), " ms");
    ASSERT_EQ(blank->suffix(), " s");
    // Nothing is stored, so both boxes are expected to start at 0: two steps of 100 make 200, and
    // one step of 10 makes 10.
    fade->stepUp();
    fade->stepUp();
    blank->stepUp();
    EXPECT_EQ(fade->value(), 200);
    EXPECT_EQ(blank->value(), 10);
    window.accept();
    EXPECT_EQ(setting("Transition"), "200");
    EXPECT_EQ(setting("BlankAfter"), "10");
}

TEST_F(MoreOptionsWindow, ASaveThatFailsSaysSoOnce) {
    // SetUp creates only the config directory, not the one below it that holds the store.
    std::filesystem::create_directories(root + "/config/kova");
    writeFile(store(), "this is no registry file\n");
    MoreOptions window;
    window.show();
    QString said;
    // The message box runs its own event loop inside accept(), which returns only once the box is
    // closed. The timer has to be queued beforehand so that it fires in that loop, reads the text
    // and dismisses the box.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    window.accept();
    EXPECT_TRUE(window.isVisible()) << "closed on a failed save";
    const QString words = "The settings could not be saved";
    EXPECT_TRUE(said.startsWith(words + ": ")) << said.toStdString();
    // The reason after the colon must not repeat the opening words.
    EXPECT_EQ(said.count(words), 1) << said.toStdString();
    EXPECT_EQ(readFile(store()), "this is no registry file\n");
}

}  // namespace
