/*
 * Translates key codes through a private xkbcommon state built from the server's core keyboard.
 * take() makes context, keymap and state in that order, each from the one before, and state_ alone
 * tells whether there is a map. press() and release() both translate through read() and only then
 * feed the key to the state, so a key is read under the modifiers held before it. Without a state
 * they return an empty Key instead of failing.
 */
#include "LockKeymap.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <array>
#include <utility>

#include "KeyNames.h"
#include "Secrets.h"

namespace platform {
namespace {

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
    // Also reached when the keymap could not be made: frees whatever was, so that no half-built
    // set stays behind.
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
    // The length is what the text needs without its terminator, even when it was cut: 63 bytes
    // fit, 64 or more are dropped whole.
    if (length > 0 && static_cast<std::size_t>(length) < utf8.size())
        key.text = QString::fromUtf8(utf8.data(), length);
    wipe(utf8.data(), utf8.size());
    for (const auto& [name, modifier] : Modifiers) {
        // Negative when the keymap has no modifier of that name, hence the test for more than 0.
        if (xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0)
            key.modifiers |= modifier;
    }
    if (onKeypad(key.keysym)) key.modifiers |= Qt::KeypadModifier;
    key.qtKey = qtKeyOf(key.keysym, key.text);
    return key;
}

LockKeymap::Key LockKeymap::press(std::uint8_t keycode, bool repeat) {
    Key key = read(keycode);
    // xkbcommon counts the presses of a held modifier: were repeats fed to it, one release would
    // not let Shift go.
    if (state_ != nullptr && !repeat) xkb_state_update_key(state_, keycode, XKB_KEY_DOWN);
    return key;
}

LockKeymap::Key LockKeymap::release(std::uint8_t keycode) {
    // Read before the update: the release of Shift still carries ShiftModifier, its press does
    // not.
    Key key = read(keycode);
    if (state_ != nullptr) xkb_state_update_key(state_, keycode, XKB_KEY_UP);
    return key;
}

int LockKeymap::qtKeyOf(std::uint32_t keysym, const QString& text) {
    // From the character itself: a copy of the text would be one more to
    // overwrite.
    char32_t first = 0;
    // U+1F600 is stored as D83D DE00 and joined here into one code point.
    if (!text.isEmpty())
        first = text.at(0).isHighSurrogate() && text.size() > 1
                    ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                    : text.at(0).unicode();
    return platform::qtKeyOf(keysym, first);
}

}  // namespace platform
