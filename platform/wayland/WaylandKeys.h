// A key the compositor sends, as Qt names it: the keysym libxkbcommon makes of
// it with the keymap the compositor gave, and the modifiers held.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>

// qtKeyOf: the keysym, with the character it produces, as Qt names the key.
#include "KeyNames.h"

namespace platform {

// The modifiers as Qt names them, from what libxkbcommon says is held.
struct HeldModifiers {
    bool shift = false, control = false, alt = false, super = false;
};
Qt::KeyboardModifiers qtModifiersOf(HeldModifiers held);

}  // namespace platform
