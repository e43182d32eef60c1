#include "WaylandKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QChar>

#include <array>
#include <utility>

namespace platform {

namespace {
// The keys that produce no character, or whose character Qt does not name
// them by, as Qt's X11 platform names them.
constexpr std::array<std::pair<std::uint32_t, int>, 56> named{{
    {XKB_KEY_Escape, Qt::Key_Escape},
    {XKB_KEY_Tab, Qt::Key_Tab},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
    {XKB_KEY_BackSpace, Qt::Key_Backspace},
    {XKB_KEY_Return, Qt::Key_Return},
    {XKB_KEY_KP_Enter, Qt::Key_Enter},
    {XKB_KEY_Insert, Qt::Key_Insert},
    {XKB_KEY_Delete, Qt::Key_Delete},
    {XKB_KEY_KP_Delete, Qt::Key_Delete},
    {XKB_KEY_Pause, Qt::Key_Pause},
    {XKB_KEY_Print, Qt::Key_Print},
    {XKB_KEY_Home, Qt::Key_Home},
    {XKB_KEY_End, Qt::Key_End},
    {XKB_KEY_Left, Qt::Key_Left},
    {XKB_KEY_Up, Qt::Key_Up},
    {XKB_KEY_Right, Qt::Key_Right},
    {XKB_KEY_Down, Qt::Key_Down},
    {XKB_KEY_Prior, Qt::Key_PageUp},
    {XKB_KEY_Next, Qt::Key_PageDown},
    {XKB_KEY_KP_Home, Qt::Key_Home},
    {XKB_KEY_KP_End, Qt::Key_End},
    {XKB_KEY_KP_Left, Qt::Key_Left},
    {XKB_KEY_KP_Up, Qt::Key_Up},
    {XKB_KEY_KP_Right, Qt::Key_Right},
    {XKB_KEY_KP_Down, Qt::Key_Down},
    {XKB_KEY_KP_Prior, Qt::Key_PageUp},
    {XKB_KEY_KP_Next, Qt::Key_PageDown},
    {XKB_KEY_KP_Insert, Qt::Key_Insert},
    {XKB_KEY_Shift_L, Qt::Key_Shift},
    {XKB_KEY_Shift_R, Qt::Key_Shift},
    {XKB_KEY_Control_L, Qt::Key_Control},
    {XKB_KEY_Control_R, Qt::Key_Control},
    {XKB_KEY_Meta_L, Qt::Key_Meta},
    {XKB_KEY_Meta_R, Qt::Key_Meta},
    {XKB_KEY_Alt_L, Qt::Key_Alt},
    {XKB_KEY_Alt_R, Qt::Key_Alt},
    {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
    {XKB_KEY_Num_Lock, Qt::Key_NumLock},
    {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock},
    {XKB_KEY_Super_L, Qt::Key_Super_L},
    {XKB_KEY_Super_R, Qt::Key_Super_R},
    {XKB_KEY_Menu, Qt::Key_Menu},
    {XKB_KEY_F1, Qt::Key_F1},
    {XKB_KEY_F2, Qt::Key_F2},
    {XKB_KEY_F3, Qt::Key_F3},
    {XKB_KEY_F4, Qt::Key_F4},
    {XKB_KEY_F5, Qt::Key_F5},
    {XKB_KEY_F6, Qt::Key_F6},
    {XKB_KEY_F7, Qt::Key_F7},
    {XKB_KEY_F8, Qt::Key_F8},
    {XKB_KEY_F9, Qt::Key_F9},
    {XKB_KEY_F10, Qt::Key_F10},
    {XKB_KEY_F11, Qt::Key_F11},
    {XKB_KEY_F12, Qt::Key_F12},
    {XKB_KEY_Clear, Qt::Key_Clear},
}};
}  // namespace

int qtKeyOf(std::uint32_t sym, char32_t code) {
    for (const auto& [keysym, key] : named) {
        if (keysym == sym) return key;
    }
    // The rest by their character, as Qt names them: the upper case of a
    // letter, the character itself for any other.
    // No string is made of it: the character may be one of a password's.
    if (code >= 0x20 && code != 0x7f) return static_cast<int>(QChar::toUpper(code));
    return Qt::Key_unknown;
}

Qt::KeyboardModifiers qtModifiersOf(HeldModifiers held) {
    Qt::KeyboardModifiers modifiers;
    if (held.shift) modifiers |= Qt::ShiftModifier;
    if (held.control) modifiers |= Qt::ControlModifier;
    if (held.alt) modifiers |= Qt::AltModifier;
    if (held.super) modifiers |= Qt::MetaModifier;
    return modifiers;
}

}  // namespace platform
