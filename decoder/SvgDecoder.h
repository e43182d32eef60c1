// SVG files drawn with Qt's SVG renderer at each size asked for, so they are
// sharp at any size.
#pragma once

#include <QByteArray>

#include "decoder/Decoder.h"

namespace decoder {

// Draws text in the generic families (the default, serif, sans-serif,
// monospace) once, so their fonts are found and read, as drawing an SVG's
// text would the first time. Needs a QGuiApplication; without one, does
// nothing.
void prepareSvgFonts();

// Draws the SVG file `file` at every box's fitted size, on transparency
// (Format_ARGB32_Premultiplied). Its own size is its default viewport: its
// width and height, else its viewBox. Throws NotAPicture when the renderer
// refuses it, it has no size, or no QGuiApplication gives it fonts.
Decoded decodeSvg(const QByteArray& file, const std::vector<Box>& boxes);

}  // namespace decoder
