/*
 * Turns four flags of held modifiers into Qt's set, where super becomes MetaModifier and no flag
 * gives none.
 */
#include "WaylandKeys.h"

namespace platform {

Qt::KeyboardModifiers qtModifiersOf(HeldModifiers held) {
    Qt::KeyboardModifiers modifiers;
    if (held.shift) modifiers |= Qt::ShiftModifier;
    if (held.control) modifiers |= Qt::ControlModifier;
    if (held.alt) modifiers |= Qt::AltModifier;
    if (held.super) modifiers |= Qt::MetaModifier;
    return modifiers;
}

}  // namespace platform
