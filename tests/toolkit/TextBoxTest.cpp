// A text box keeps the selection the program sets while it has no focus,
// where Qt's line edit drops it (on losing the focus, and on its window
// being activated), shows it all the same, and has it ready when it takes
// the focus: typing then replaces the selected text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "toolkit/TextBox.h"

namespace {

class TextBoxSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(200, 100);
        first.edit()->setGeometry(0, 0, 200, 30);
        second.edit()->setGeometry(0, 40, 200, 30);
        window.show();
        activate();
    }
    void activate() {
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    // The window loses the desktop's focus and gets it back.
    void reactivate() {
        QApplication::setActiveWindow(nullptr);
        QApplication::processEvents();
        activate();
    }
    void focus(toolkit::TextBox& box) {
        box.SetFocus();
        QApplication::processEvents();
    }
    void type(toolkit::TextBox& box, char c) {
        const QString text(QChar::fromLatin1(c));
        QKeyEvent press(QEvent::KeyPress, QChar::fromLatin1(c).toUpper().unicode(), Qt::NoModifier,
                        text);
        QApplication::sendEvent(box.edit(), &press);
    }

    QWidget window;
    toolkit::TextBox first{&window};
    toolkit::TextBox second{&window};
};

TEST_F(TextBoxSelection, ASelectionSetWithoutTheFocusOutlivesTheWindowsActivation) {
    focus(first);
    second.setText("secret");
    second.setSelLength(6);
    reactivate();
    EXPECT_EQ(second.SelLength(), 6);
    EXPECT_EQ(second.edit()->selectedText(), "secret") << "shown without the focus too";
    second.setSelLength(6);
    EXPECT_EQ(second.SelLength(), 6) << "from the selection's start, not from its end";

    focus(second);
    EXPECT_EQ(second.edit()->selectedText(), "secret") << "shown once the box has the focus";
    type(second, 'x');
    EXPECT_EQ(second.Text(), "x");
}

TEST_F(TextBoxSelection, ASelectionSetBeforeTheFocusLeavesComesBackWithIt) {
    focus(second);
    second.setText("again");
    second.setSelLength(5);
    focus(first);
    EXPECT_EQ(second.SelLength(), 5);
    EXPECT_EQ(second.edit()->selectedText(), "again") << "shown after the focus left";
    focus(second);
    type(second, 'y');
    EXPECT_EQ(second.Text(), "y");
}

TEST_F(TextBoxSelection, TypingMovesTheSelectionItKeeps) {
    focus(second);
    second.setText("abc");
    type(second, 'd');
    EXPECT_EQ(second.Text(), "dabc") << "setting the text puts the caret at the start";
    EXPECT_EQ(second.SelStart(), 1);
    EXPECT_EQ(second.SelLength(), 0);
    focus(first);
    focus(second);
    type(second, 'e');
    EXPECT_EQ(second.Text(), "deabc") << "the caret is where the typing left it";
}

// A text that is not UTF-8 (a path of Latin-1 names, carried by a hidden
// box) shows with replacement characters but reads back as the bytes set,
// until someone types over it.
TEST_F(TextBoxSelection, TextThatIsNotUtf8ReadsBackAsItsBytesUntilTypedOver) {
    int changes = 0;
    second.onChange = [&] { ++changes; };
    second.setText("/p/caf\xe9");
    EXPECT_EQ(second.edit()->text(), QStringLiteral("/p/caf\ufffd"));
    EXPECT_EQ(second.Text(), "/p/caf\xe9");
    EXPECT_EQ(changes, 1);
    second.setText("/p/caf\xff");
    EXPECT_EQ(second.Text(), "/p/caf\xff");
    EXPECT_EQ(changes, 2) << "other bytes are another text, though they show alike";
    second.setText("/p/caf\xff");
    EXPECT_EQ(changes, 2);

    focus(second);
    type(second, 'x');
    EXPECT_EQ(second.Text(), "x/p/caf\xef\xbf\xbd") << "what the box shows, once typed into";
    EXPECT_EQ(changes, 3);
}

}  // namespace
