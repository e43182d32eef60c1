// The icons of Kova's two windows, drawn by code so the window icons and the
// icon theme's files (drawn from the same code at build time) never differ.
// The theme's scalable icons, kova.svg and kova-options.svg beside this
// file, are the same shapes on the same grid written as SVG; a test renders
// them against these drawings.
#pragma once

#include <QIcon>
#include <QImage>

namespace kova {

// The saver's icon, `size` pixels square: a screen showing a picture of a
// sun over hills.
QImage drawSaverIcon(int size);
// The options window's icon: the same screen with a slider over its picture.
QImage drawOptionsIcon(int size);

// The window icons. They need a QGuiApplication. The options window's comes
// at every size of the icon theme. The saver's windows (the show, which no
// desktop lists, and its message boxes) get the sizes up to 48 pixels,
// which is as large as a desktop shows a window's own icon: larger ones
// would cost the saver a megabyte, drawn, converted and put into each
// window's property.
QIcon saverIcon();
QIcon optionsIcon();

// The sizes, in pixels, that the icon theme gets a file of.
inline constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// Of those, the ones the saver's window icon has.
inline constexpr int SaverWindowIconSizes[] = {16, 24, 32, 48};

}  // namespace kova
