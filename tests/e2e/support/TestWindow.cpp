/*
 * Creates one window on the root, titles it through the chosen property, maps it if asked and
 * syncs before returning its id.
 */
#include "support/TestWindow.h"

namespace e2e {

xcb_window_t makeWindow(const XConnection& x, const TestWindow& window) {
    xcb_connection_t* c = x.get();
    const xcb_window_t w = xcb_generate_id(c);
    // The values must follow the order of their mask bits: background pixel, override-redirect,
    // event mask. The colour loses its alpha byte, so 0xff336699 is sent as 0x336699.
    const uint32_t values[] = {window.colour & 0xffffffU, window.overrideRedirect ? 1U : 0U,
                               window.events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.root(), static_cast<int16_t>(window.rect.x()),
                      static_cast<int16_t>(window.rect.y()),
                      static_cast<uint16_t>(window.rect.width()),
                      static_cast<uint16_t>(window.rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.screen().root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (window.titleIn == TitleProperty::NetWmName) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_NAME"),
                            x.atom("UTF8_STRING"), 8, static_cast<uint32_t>(window.title.size()),
                            window.title.data());
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(window.title.size()), window.title.data());
    }
    if (window.map) xcb_map_window(c, w);
    // xcb queues requests without waiting for the server, so the sync comes after the last of
    // them.
    x.sync();
    return w;
}

}  // namespace e2e
