// The keymap of the moment a lock began.
//
// Another client may change the keyboard's map while the screen is locked
// (xmodmap, setxkbmap): read with the new map, the owner's password typed on
// the same keys would no longer be the password, and a map without the
// password's characters would lock the owner out. The lock reads every key
// with the map it took when it began, whatever the server's map becomes, and
// keeps its own state of the modifiers from the keys it reads.
#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <Qt>
#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

class LockKeymap {
  public:
    // What a key means under the map.
    struct Key {
        int qtKey = 0;
        Qt::KeyboardModifiers modifiers;
        // The text the key types; empty for none. Secret: the caller
        // overwrites it when done (Secrets.h).
        QString text;
        std::uint32_t keysym = 0;
    };

    LockKeymap() = default;
    ~LockKeymap();
    LockKeymap(const LockKeymap&) = delete;
    LockKeymap& operator=(const LockKeymap&) = delete;

    // Takes the server's keymap of its core keyboard now, with no modifier
    // down. False when the server has no XKB or will not give it; the map
    // is empty then and every key means nothing.
    bool take(xcb_connection_t* c);
    void forget();
    bool taken() const { return state_ != nullptr; }

    // The key `keycode` pressed (or released) under the map and the
    // modifiers the keys read so far hold; then the modifiers follow it. A
    // key held down that repeats changes no modifier.
    Key press(std::uint8_t keycode, bool repeat);
    Key release(std::uint8_t keycode);

    // Qt's key for `keysym`, typing `text`, as Qt's own X11 keyboard names
    // it: Qt::Key_A for "a" and "A", Qt::Key_Return for Return.
    static int qtKeyOf(std::uint32_t keysym, const QString& text);

  private:
    Key read(std::uint8_t keycode) const;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace platform
