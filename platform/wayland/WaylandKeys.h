// A key the compositor sends, as Qt names it: the keysym libxkbcommon makes of
// it with the keymap the compositor gave, and the modifiers held.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>

namespace platform {

// Qt's key for the keysym `sym` (what Qt's own platforms give for it), with
// the character `code` it produces (0 for none) standing for the keys Qt
// names by their character; Qt::Key_unknown for a keysym Qt has no name for.
int qtKeyOf(std::uint32_t sym, char32_t code);

// The modifiers as Qt names them, from what libxkbcommon says is held.
struct HeldModifiers {
    bool shift = false, control = false, alt = false, super = false;
};
Qt::KeyboardModifiers qtModifiersOf(HeldModifiers held);

}  // namespace platform
