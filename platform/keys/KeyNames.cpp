/*
 * Translates a keysym to a Qt key by trying rules in a fixed order: function keys and keypad
 * digits by arithmetic, then a table, then Latin-1, and last the character the key produces. The
 * first rule that matches decides, so the character counts only for keysyms the earlier rules
 * leave over.
 */
#include "KeyNames.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QChar>
#include <utility>

namespace platform {
namespace {

// Keysyms with a key of Qt's own, as Qt's X11 keyboard names them.
constexpr std::pair<std::uint32_t, int> Named[] = {
    {XKB_KEY_Escape, Qt::Key_Escape},
    {XKB_KEY_Tab, Qt::Key_Tab},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
    {XKB_KEY_BackSpace, Qt::Key_Backspace},
    {XKB_KEY_Return, Qt::Key_Return},
    {XKB_KEY_KP_Enter, Qt::Key_Enter},
    {XKB_KEY_Insert, Qt::Key_Insert},
    {XKB_KEY_KP_Insert, Qt::Key_Insert},
    {XKB_KEY_Delete, Qt::Key_Delete},
    {XKB_KEY_KP_Delete, Qt::Key_Delete},
    {XKB_KEY_Pause, Qt::Key_Pause},
    {XKB_KEY_Print, Qt::Key_Print},
    {XKB_KEY_Sys_Req, Qt::Key_SysReq},
    {XKB_KEY_Clear, Qt::Key_Clear},
    {XKB_KEY_Home, Qt::Key_Home},
    {XKB_KEY_KP_Home, Qt::Key_Home},
    {XKB_KEY_End, Qt::Key_End},
    {XKB_KEY_KP_End, Qt::Key_End},
    {XKB_KEY_Left, Qt::Key_Left},
    {XKB_KEY_KP_Left, Qt::Key_Left},
    {XKB_KEY_Up, Qt::Key_Up},
    {XKB_KEY_KP_Up, Qt::Key_Up},
    {XKB_KEY_Right, Qt::Key_Right},
    {XKB_KEY_KP_Right, Qt::Key_Right},
    {XKB_KEY_Down, Qt::Key_Down},
    {XKB_KEY_KP_Down, Qt::Key_Down},
    {XKB_KEY_Prior, Qt::Key_PageUp},
    {XKB_KEY_KP_Prior, Qt::Key_PageUp},
    {XKB_KEY_Next, Qt::Key_PageDown},
    {XKB_KEY_KP_Next, Qt::Key_PageDown},
    {XKB_KEY_KP_Begin, Qt::Key_Clear},
    {XKB_KEY_KP_Space, Qt::Key_Space},
    {XKB_KEY_KP_Tab, Qt::Key_Tab},
    {XKB_KEY_KP_Equal, Qt::Key_Equal},
    {XKB_KEY_KP_Multiply, Qt::Key_Asterisk},
    {XKB_KEY_KP_Add, Qt::Key_Plus},
    {XKB_KEY_KP_Separator, Qt::Key_Comma},
    {XKB_KEY_KP_Subtract, Qt::Key_Minus},
    {XKB_KEY_KP_Decimal, Qt::Key_Period},
    {XKB_KEY_KP_Divide, Qt::Key_Slash},
    {XKB_KEY_Shift_L, Qt::Key_Shift},
    {XKB_KEY_Shift_R, Qt::Key_Shift},
    {XKB_KEY_Control_L, Qt::Key_Control},
    {XKB_KEY_Control_R, Qt::Key_Control},
    {XKB_KEY_Meta_L, Qt::Key_Meta},
    {XKB_KEY_Meta_R, Qt::Key_Meta},
    {XKB_KEY_Alt_L, Qt::Key_Alt},
    {XKB_KEY_Alt_R, Qt::Key_Alt},
    {XKB_KEY_Super_L, Qt::Key_Super_L},
    {XKB_KEY_Super_R, Qt::Key_Super_R},
    {XKB_KEY_Hyper_L, Qt::Key_Hyper_L},
    {XKB_KEY_Hyper_R, Qt::Key_Hyper_R},
    {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
    {XKB_KEY_Mode_switch, Qt::Key_Mode_switch},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
    {XKB_KEY_Num_Lock, Qt::Key_NumLock},
    {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock},
    {XKB_KEY_Menu, Qt::Key_Menu},
    {XKB_KEY_Help, Qt::Key_Help},
};
}  // namespace

// Cyrillic small a, for example, has a keysym outside Latin-1 and the code U+0430; it passes the
// earlier rules and gives 0x410, its capital.
int qtKeyOf(std::uint32_t sym, char32_t code) {
    // Both ranges run in the same order without gaps, so the distance from F1 carries over:
    // XKB_KEY_F5 is 4 past it and gives Qt::Key_F5.
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35)
        return Qt::Key_F1 + static_cast<int>(sym - XKB_KEY_F1);
    // Keypad digits become the ordinary digit keys, so the result no longer tells the two apart.
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9)
        return Qt::Key_0 + static_cast<int>(sym - XKB_KEY_KP_0);
    // Searched before the character is looked at, so XKB_KEY_KP_Add gives Qt::Key_Plus even when
    // `code` is 0.
    for (const auto& [named, key] : Named) {
        if (named == sym) return key;
    }
    // Latin-1's keysyms are its characters, and Qt's keys their capitals
    // (but for the two with no capital of one character).
    if (sym >= XKB_KEY_space && sym <= XKB_KEY_ydiaeresis) {
        // Small a, 0x61, becomes 0x41, which is Qt::Key_A, while the digit 1 stays 0x31. The
        // capital of ydiaeresis is U+0178, outside Latin-1, and that of ssharp is two letters, so
        // both keep their own value.
        return sym == XKB_KEY_ydiaeresis || sym == XKB_KEY_ssharp
                   ? static_cast<int>(sym)
                   : static_cast<int>(QChar::toUpper(static_cast<char32_t>(sym)));
    }
    // The rest by their character's capital; a control character names no key.
    if (code >= 0x20 && code != 0x7f) return static_cast<int>(QChar::toUpper(code));
    // Reached when no rule knew the keysym and `code` is 0, another value below 0x20, or 0x7f.
    return Qt::Key_unknown;
}

}  // namespace platform
