// A key as Qt names it, from the keysym libxkbcommon makes of it.
#pragma once

#include <Qt>
#include <cstdint>

namespace platform {

// Qt's key for the keysym `sym` (what Qt's own X11 platform gives for it),
// with the character `code` it produces (0 for none) standing for the keys
// Qt names by their character; Qt::Key_unknown for a keysym Qt has no name
// for. No string is made of the character: it may be one of a password's.
int qtKeyOf(std::uint32_t sym, char32_t code);

}  // namespace platform
