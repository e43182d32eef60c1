// Saves what the X display shows (its root window) as a PNG file.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot FILE.png  (of the display in DISPLAY)\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked for
    // here rather than found as a null pointer.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "screenshot: cannot open the X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            nullptr);
    // The copy below takes four bytes for each pixel, which shallower screens do not supply.
    if (reply == nullptr || screen->root_depth < 24) {
        std::fprintf(stderr, "screenshot: cannot read the screen\n");
        return 1;
    }
    QImage image(screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
    const auto* data = xcb_get_image_data(reply);
    // Bytes in one row as the server sent it, padding included: 8294400 bytes over 1080 rows make
    // 7680. Rows are copied one at a time because QImage keeps its own row length.
    const int stride = xcb_get_image_data_length(reply) / screen->height_in_pixels;
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(image.scanLine(y), data + y * stride, static_cast<size_t>(image.width()) * 4);
    }
    std::free(reply);
    xcb_disconnect(c);
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
