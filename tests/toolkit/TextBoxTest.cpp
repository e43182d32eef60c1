// A text box keeps the selection the program sets while it has no focus,
// where Qt's line edit drops it (on losing the focus, and on its window
// being activated), shows it all the same, and has it ready when it takes
// the focus: typing then replaces the selected text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <vector>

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

TEST(TextBoxLimit, ABoxCutsToItsLimitAliveOrNotYetShown) {
    // One sequence on a box whose line edit is made at once, and on one
    // whose line edit waits for the box to show.
    for (const bool madeFirst : {true, false}) {
        SCOPED_TRACE(madeFirst ? "made first" : "not yet made");
        QWidget window;
        toolkit::TextBox box(&window);
        if (madeFirst) box.edit();
        int changes = 0;
        box.onChange = [&] { ++changes; };
        box.setText("abcdef");
        EXPECT_EQ(changes, 1);
        box.setMaxLength(3);
        EXPECT_EQ(box.Text(), "abc");
        EXPECT_EQ(changes, 2) << "the cut is a change";
        box.setText("abcdef");
        EXPECT_EQ(box.Text(), "abc");
        EXPECT_EQ(changes, 2) << "the same text, cut as before";
        box.setSelLength(10);
        EXPECT_EQ(box.SelLength(), 3);
        window.show();
        EXPECT_EQ(box.edit()->text(), QStringLiteral("abc"));
        EXPECT_EQ(box.Text(), "abc");
    }
}

// A box that keeps a secret: what is typed reads back whole, and the line
// edit under it holds none of it.
struct SecretEdit {
    const char* name;
    // Each step one key or one input method's text.
    std::vector<std::function<void(QLineEdit*)>> steps;
    std::string typed;  // what the box reads back
};

void key(QLineEdit* edit, int code, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, code, mods, text);
    QApplication::sendEvent(edit, &press);
}

std::function<void(QLineEdit*)> typing(const char* utf8) {
    return [text = QString::fromUtf8(utf8)](QLineEdit* edit) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            key(edit, 0, text.mid(i, n));
            i += n - 1;
        }
    };
}

std::function<void(QLineEdit*)> pressing(int code, Qt::KeyboardModifiers mods = {},
                                         const char* text = "") {
    return [=](QLineEdit* edit) { key(edit, code, QString::fromLatin1(text), mods); };
}

// What is being composed shows first, then it is committed.
std::function<void(QLineEdit*)> composing(const char* utf8) {
    return [=](QLineEdit* edit) {
        QInputMethodEvent preedit(QString::fromUtf8(utf8), {});
        QApplication::sendEvent(edit, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(utf8));
        QApplication::sendEvent(edit, &commit);
    };
}

const SecretEdit secretEdits[] = {
    {"Typing", {typing("pa55 word")}, "pa55 word"},
    {"BeyondLatin1",
     {typing("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"Backspace", {typing("abcd"), pressing(Qt::Key_Backspace, {}, "\b")}, "abc"},
    {"DeleteAfterHome", {typing("xabc"), pressing(Qt::Key_Home), pressing(Qt::Key_Delete)}, "abc"},
    {"TypingInTheMiddle", {typing("ac"), pressing(Qt::Key_Left), typing("b")}, "abc"},
    {"SelectionTypedOver",
     {typing("old"), pressing(Qt::Key_A, Qt::ControlModifier, "\x01"), typing("new")},
     "new"},
    {"AtMostTheLimit", {typing("abcdefgh")}, "abcde"},
    {"ComposedByAnInputMethod", {typing("caf"), composing("\xc3\xa9")}, "caf\xc3\xa9"},
    {"NoPaste",
     {typing("ab"),
      [](QLineEdit* edit) {
          QApplication::clipboard()->setText("pasted");
          key(edit, Qt::Key_V, "\x16", Qt::ControlModifier);
          key(edit, Qt::Key_Insert, "", Qt::ShiftModifier);
      }},
     "ab"},
};

void PrintTo(const SecretEdit& edit, std::ostream* out) { *out << edit.name; }

class SecretBox : public ::testing::TestWithParam<SecretEdit> {
  protected:
    void SetUp() override {
        box.setPasswordChar('*');
        box.setMaxLength(5 + (std::string_view(GetParam().name) != "AtMostTheLimit") * 15);
        box.keepSecret();
        // Typed into as a person types: into the box with the focus, whose
        // selection is the person's own.
        window.show();
        QApplication::setActiveWindow(&window);
        box.edit()->setFocus();
        ASSERT_TRUE(box.edit()->hasFocus());
    }
    QWidget window;
    toolkit::TextBox box{&window};
};

TEST_P(SecretBox, ReadsBackWhatWasTypedWhileTheLineEditHoldsNoneOfIt) {
    for (const auto& step : GetParam().steps) step(box.edit());
    EXPECT_EQ(box.Text(), GetParam().typed);
    const QString typed = QString::fromStdString(GetParam().typed);
    const QString held = box.edit()->text();
    EXPECT_EQ(held.size(), typed.toUcs4().size()) << "one stand-in a character";
    for (QChar c : held) {
        EXPECT_EQ(c.category(), QChar::Other_PrivateUse) << "the line edit holds a typed character";
    }
    box.setText("");
    EXPECT_EQ(box.Text(), "");
    typing("again")(box.edit());
    EXPECT_EQ(box.Text(), "again") << "emptied, the box takes new typing";
}

INSTANTIATE_TEST_SUITE_P(Edits, SecretBox, ::testing::ValuesIn(secretEdits),
                         [](const auto& edit) { return std::string(edit.param.name); });

TEST(SecretBoxKeys, TheTextOfAKeyTakenIsOverwrittenWhereverQtKeptIt) {
    QWidget window;
    toolkit::TextBox box(&window);
    box.setPasswordChar('*');
    box.keepSecret();
    int keys = 0;
    box.onKeyPress = [&](std::int16_t&) { ++keys; };
    // As the X server's key comes: its text in a buffer of its own, which
    // the event and every copy Qt makes of it share.
    const QString text = QString::fromUtf8("q\xc3\xa9");
    const QString copy = text;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, text);
    QApplication::sendEvent(box.edit(), &press);
    EXPECT_EQ(box.Text(), "q\xc3\xa9");
    EXPECT_EQ(keys, 1) << "the box's KeyPress still comes first";
    EXPECT_EQ(copy, QString(2, QChar(u'\0'))) << "a copy of the key's text";
}

}  // namespace
