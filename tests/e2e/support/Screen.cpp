/*
 * Copies pixels from the X root window into QImages. The grab() overloads all end in the one that
 * takes a rectangle, which clips it to the present screen size, checks the pixel layout, requests
 * the image and copies it row by row. A window is grabbed by way of its rectangle on the root
 * window. Screen only refers to its XConnection, which must outlive it.
 */
#include "support/Screen.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace e2e {
namespace {

// Only the layout Xvfb gives a 24- or 32-bit screen is understood: 32 bits a
// pixel, least significant byte first, red/green/blue in the usual masks,
// which is exactly QImage's RGB32 apart from the unused top byte.
void checkLayout(const XConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    const xcb_screen_t& screen = x.screen();
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        // Depth and storage size differ: a 24-bit depth is commonly stored in 32 bits a pixel. If
        // no format has the root's depth, the flag stays false and the check throws.
        if (formats.data->depth == screen.root_depth) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    if (!thirtyTwoBits || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        throw std::runtime_error("screenshots need a 32-bit little-endian screen, not depth " +
                                 std::to_string(screen.root_depth));
    }
}

}  // namespace

QRect Screen::rect() const {
    // Asked each time: RandR may have changed the size since the connection
    // was made.
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(x_.get(), xcb_get_geometry(x_.get(), x_.root()), nullptr));
    // The size from the connection's setup data serves when the query fails.
    if (!root) return QRect(0, 0, x_.screen().width_in_pixels, x_.screen().height_in_pixels);
    return QRect(0, 0, root->width, root->height);
}

QImage Screen::grab() const { return grab(rect()); }

QImage Screen::grab(const QRect& area) const {
    // GetImage fails for an area that reaches beyond the root window. On an 800x600 screen, a
    // 200x200 area at (700, 500) is cut to 100x100.
    const QRect part = area.intersected(rect());
    if (part.isEmpty()) return QImage();
    checkLayout(x_);
    auto cookie = xcb_get_image(x_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(),
                                static_cast<int16_t>(part.x()), static_cast<int16_t>(part.y()),
                                static_cast<uint16_t>(part.width()),
                                static_cast<uint16_t>(part.height()), ~0U);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x_.get(), cookie, &error));
    if (!reply) {
        // A broken connection yields neither a reply nor an error object, and is reported as -1.
        const int code = error ? error->error_code : -1;
        std::free(error);
        throw std::runtime_error("GetImage failed with X error " + std::to_string(code));
    }
    const auto* data = xcb_get_image_data(reply.get());
    const auto length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
    const auto rowBytes = static_cast<size_t>(part.width()) * 4;
    // Keeps the copy below from reading past the reply. Rows of 32-bit pixels have no padding, so
    // 100x50 pixels take 400 bytes a row and 20000 in all.
    if (length < rowBytes * static_cast<size_t>(part.height())) {
        throw std::runtime_error("GetImage returned too little data");
    }
    QImage image(part.size(), QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::memcpy(row, data + rowBytes * static_cast<size_t>(y), rowBytes);
        for (int i = 0; i < part.width(); ++i) row[i] |= 0xff000000U;
    }
    return image;
}

QRect Screen::windowRect(xcb_window_t window) const {
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    auto geometryCookie = xcb_get_geometry(x_.get(), window);
    // The geometry's own position is relative to the parent window, which may be a window
    // manager's frame, so the window's origin is translated to the root instead.
    auto placeCookie = xcb_translate_coordinates(x_.get(), window, x_.root(), 0, 0);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x_.get(), geometryCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(x_.get(), placeCookie, nullptr));
    if (!geometry || !place) {
        throw std::runtime_error("no window " + std::to_string(window));
    }
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

QImage Screen::grab(xcb_window_t window) const { return grab(windowRect(window)); }

}  // namespace e2e
