// A command button is pressed by a click, and by Space, Return or Enter
// while it has the focus; it is no default button, so Return and Enter in
// another control do not press it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "toolkit/CommandButton.h"

namespace {

TEST(CommandButton, TheKeysThatPressItAreThoseOfTheFocusedButtonOnly) {
    const struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool onTheButton;  // false: sent to a text box beside it
        int clicks;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, true, 1},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, false, true, 1},
        {"Return held down", Qt::Key_Return, Qt::NoModifier, true, true, 0},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, true, 0},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, true, 0},
        {"a letter", Qt::Key_A, Qt::NoModifier, false, true, 0},
        {"Return in a text box", Qt::Key_Return, Qt::NoModifier, false, false, 0},
        {"Enter in a text box", Qt::Key_Enter, Qt::KeypadModifier, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        toolkit::CommandButton ok(&window, "OK");
        QLineEdit box(&window);
        box.move(0, 40);
        int clicks = 0;
        ok.onClick = [&] { ++clicks; };
        window.show();
        QApplication::setActiveWindow(&window);
        QWidget* target = c.onTheButton ? static_cast<QWidget*>(ok.button()) : &box;
        target->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(target->hasFocus());
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), c.autoRepeat);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
        EXPECT_EQ(clicks, c.clicks);
    }
}

}  // namespace
