#include "LockKeymap.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <array>
#include <utility>

#include "Secrets.h"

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

// Qt's X11 keyboard names a modifier by the X modifier that holds it.
constexpr std::pair<const char*, Qt::KeyboardModifier> Modifiers[] = {
    {XKB_MOD_NAME_SHIFT, Qt::ShiftModifier},
    {XKB_MOD_NAME_CTRL, Qt::ControlModifier},
    {XKB_MOD_NAME_ALT, Qt::AltModifier},
    {XKB_MOD_NAME_LOGO, Qt::MetaModifier},
};

bool onKeypad(std::uint32_t keysym) { return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9; }

}  // namespace

LockKeymap::~LockKeymap() { forget(); }

bool LockKeymap::take(xcb_connection_t* c) {
    forget();
    if (c == nullptr || !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                                     nullptr, nullptr, nullptr))
        return false;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) return false;
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context_ == nullptr) return false;
    keymap_ = xkb_x11_keymap_new_from_device(context_, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // A fresh state: what the server holds down now reaches the lock as
    // the keys' releases, which change nothing here.
    if (keymap_ != nullptr) state_ = xkb_state_new(keymap_);
    if (state_ == nullptr) forget();
    return state_ != nullptr;
}

void LockKeymap::forget() {
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (context_ != nullptr) xkb_context_unref(context_);
    state_ = nullptr;
    keymap_ = nullptr;
    context_ = nullptr;
}

LockKeymap::Key LockKeymap::read(std::uint8_t keycode) const {
    Key key;
    if (state_ == nullptr) return key;
    key.keysym = xkb_state_key_get_one_sym(state_, keycode);
    std::array<char, 64> utf8{};
    const int length = xkb_state_key_get_utf8(state_, keycode, utf8.data(), utf8.size());
    if (length > 0 && static_cast<std::size_t>(length) < utf8.size())
        key.text = QString::fromUtf8(utf8.data(), length);
    wipe(utf8.data(), utf8.size());
    for (const auto& [name, modifier] : Modifiers) {
        if (xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0)
            key.modifiers |= modifier;
    }
    if (onKeypad(key.keysym)) key.modifiers |= Qt::KeypadModifier;
    key.qtKey = qtKeyOf(key.keysym, key.text);
    return key;
}

LockKeymap::Key LockKeymap::press(std::uint8_t keycode, bool repeat) {
    Key key = read(keycode);
    if (state_ != nullptr && !repeat) xkb_state_update_key(state_, keycode, XKB_KEY_DOWN);
    return key;
}

LockKeymap::Key LockKeymap::release(std::uint8_t keycode) {
    Key key = read(keycode);
    if (state_ != nullptr) xkb_state_update_key(state_, keycode, XKB_KEY_UP);
    return key;
}

int LockKeymap::qtKeyOf(std::uint32_t keysym, const QString& text) {
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + static_cast<int>(keysym - XKB_KEY_F1);
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
        return Qt::Key_0 + static_cast<int>(keysym - XKB_KEY_KP_0);
    for (const auto& [named, qtKey] : Named) {
        if (named == keysym) return qtKey;
    }
    // Latin-1's keysyms are its characters, and Qt's keys their capitals.
    if (keysym >= XKB_KEY_space && keysym <= XKB_KEY_ydiaeresis) {
        const QChar c(static_cast<char16_t>(keysym));
        return keysym == XKB_KEY_ydiaeresis || keysym == XKB_KEY_ssharp
                   ? static_cast<int>(keysym)
                   : static_cast<int>(c.toUpper().unicode());
    }
    if (text.isEmpty()) return Qt::Key_unknown;
    // From the character itself: a copy of the text would be one more to
    // overwrite.
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                               : text.at(0).unicode();
    return static_cast<int>(QChar::toUpper(first));
}

}  // namespace platform
