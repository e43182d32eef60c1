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

// Both at the sizes a desktop asks for. They need a QGuiApplication.
QIcon saverIcon();
QIcon optionsIcon();

// The sizes, in pixels, that the icon theme gets a file of.
inline constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace kova
