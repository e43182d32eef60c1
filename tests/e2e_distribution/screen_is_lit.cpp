// Whether the X display in DISPLAY shows anything but black: status 0 when a
// pixel of its root window is not black, 1 when every one is, 2 when the
// display cannot be read. For a display whose programs the suite cannot
// reach itself, such as one in another root file system.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "screen_is_lit: cannot open the X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0x00ffffffu),
        nullptr);
    if (reply == nullptr || screen->root_depth != 24) {
        std::fprintf(stderr, "screen_is_lit: cannot read the screen\n");
        return 2;
    }
    // 32 bits a pixel, the colour in the low 24, the plane mask clearing the
    // rest.
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
    const int count = xcb_get_image_data_length(reply) / 4;
    int lit = 0;
    for (int i = 0; i < count; ++i) lit += (pixels[i] & 0x00ffffffu) != 0 ? 1 : 0;
    std::printf("screen_is_lit: %d of %d pixels are not black\n", lit, count);
    std::free(reply);
    xcb_disconnect(c);
    return lit > 0 ? 0 : 1;
}
