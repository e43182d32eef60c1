// A text box keeps the selection the program sets while it has no focus,
// where Qt's line edit drops it (on losing the focus, and on its window
// being activated), shows it all the same, and has it ready when it takes
// the focus: typing then replaces the selected text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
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

// How many copies of `ascii` as UTF-32, as a secret box keeps what was
// typed, this process's memory holds, freed memory included: every
// readable mapping read through /proc/self/mem. What is looked for lives in
// a mapping of its own that the scan passes over, so that it does not count
// itself.
std::size_t utf32CopiesInMemory(const std::string& ascii) {
    // What is looked for, and the memory read, in a mapping of this scan's
    // own that it passes over and gives back: neither counts, now or later.
    constexpr std::size_t ChunkSize = 1 << 20, OwnSize = ChunkSize + 4096;
    const std::size_t bytes = ascii.size() * sizeof(char32_t);
    void* own = mmap(nullptr, OwnSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (own == MAP_FAILED || bytes > 4096) return SIZE_MAX;
    auto* pattern = static_cast<char32_t*>(own);
    char* chunk = static_cast<char*>(own) + 4096;
    for (std::size_t i = 0; i < ascii.size(); ++i) pattern[i] = static_cast<char32_t>(ascii[i]);
    const auto ownBegin = reinterpret_cast<std::uintptr_t>(own);
    std::size_t copies = 0;
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; mem >= 0 && std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode >> name;
        const std::uintptr_t begin = std::stoull(range, nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // A sanitizer's shadow memory and reserved address space are far
        // larger than any heap.
        if (perms[0] != 'r' || (begin < ownBegin + OwnSize && end > ownBegin) ||
            name.rfind("[vvar", 0) == 0 || name == "[vsyscall]" ||
            end - begin > (std::uintptr_t{1} << 32)) {
            continue;
        }
        // Chunks that overlap by less than a copy, so none is missed or
        // counted twice.
        for (std::uintptr_t at = begin; at < end;) {
            const std::size_t want = std::min<std::uintptr_t>(ChunkSize, end - at);
            const ssize_t got = pread(mem, chunk, want, static_cast<off_t>(at));
            if (got <= 0) {
                at += 4096;
                continue;
            }
            const std::size_t size = static_cast<std::size_t>(got);
            for (const char* found = chunk;
                 (found = static_cast<const char*>(memmem(
                      found, size - static_cast<std::size_t>(found - chunk), pattern, bytes))) !=
                 nullptr;
                 ++found) {
                ++copies;
            }
            if (size < bytes || at + size >= end) break;
            at += size - bytes + sizeof(char32_t);
        }
    }
    if (mem >= 0) close(mem);
    munmap(own, OwnSize);
    return copies;
}

// What was typed, deleted from the box or left in it when the box goes, is
// wiped from the box's own store: the process's memory holds no copy of it.
// Looked for from its fifth character on: a heap that frees memory writes
// its own bookkeeping over the first bytes it gave.
TEST(SecretBoxMemory, WhatIsDeletedAndWhatABoxDestroyedHeldIsWiped) {
    const std::string first = "kovaDeletedQw9Xz", second = "kovaDestroyedK7pL";
    const std::string firstTail = first.substr(4), secondTail = second.substr(4);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    auto box = std::make_unique<toolkit::TextBox>(&window);
    box->setPasswordChar('*');
    box->setMaxLength(20);
    box->keepSecret();
    box->edit()->setFocus();
    typing(first.c_str())(box->edit());
    ASSERT_EQ(box->Text(), first);
    EXPECT_EQ(utf32CopiesInMemory(firstTail), 1u) << "the box keeps it, and the scan sees it";
    for (std::size_t i = 0; i < first.size(); ++i) pressing(Qt::Key_Backspace, {}, "\b")(box->edit());
    ASSERT_EQ(box->Text(), "");
    EXPECT_EQ(utf32CopiesInMemory(firstTail), 0u) << "after deleting it character by character";

    typing(second.c_str())(box->edit());
    ASSERT_EQ(box->Text(), second);
    EXPECT_EQ(utf32CopiesInMemory(secondTail), 1u);
    box.reset();
    EXPECT_EQ(utf32CopiesInMemory(secondTail), 0u) << "after the box holding it was destroyed";
}

}  // namespace
