#include "FirstScreen.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QtXcb.h"

namespace platform {
namespace {

// Whether the X resources set a DPI other than 96 (Xft.dpi), which Qt
// takes for the screen's logical DPI and its scale.
bool resourcesSetDpi(xcb_connection_t* c, xcb_window_t root) {
    auto property = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16),
        nullptr));
    if (!property) return false;
    const std::string text(static_cast<const char*>(xcb_get_property_value(property.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    for (std::size_t at = text.find("Xft.dpi:"); at != std::string::npos;
         at = text.find("Xft.dpi:", at + 1)) {
        if (at == 0 || text[at - 1] == '\n')
            return std::strtod(text.c_str() + at + 8, nullptr) != 96;
    }
    return false;
}

}  // namespace

std::optional<FitScreen> primaryScreenBeforeQt(const HeldDisplay& display) {
    for (const char* scaling :
         {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(scaling);
        // The saver sets the platform itself, to Qt's X11 one.
        if (value != nullptr && *value != '\0' &&
            !(std::strcmp(scaling, "QT_QPA_PLATFORM") == 0 && std::strcmp(value, "xcb") == 0)) {
            return std::nullopt;
        }
    }
    xcb_connection_t* c = display.connection();
    if (c == nullptr) return std::nullopt;
    int number = display.screenNumber();
    const xcb_screen_t* screen = nullptr;
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem;
         xcb_screen_next(&s), --number) {
        if (number == 0) screen = s.data;
    }
    if (screen == nullptr || resourcesSetDpi(c, screen->root)) return std::nullopt;
    FitScreen fit{screen->width_in_pixels, screen->height_in_pixels, 15, 1};
    // RandR's monitors, as Qt makes its screens of them.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return fit;
    auto version =
        owned(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5)) {
        return fit;
    }
    auto monitors =
        owned(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
    if (!monitors) return fit;
    // With more than one the show decodes its first picture for all of them
    // at once (or, with a picture for each, for each alone): a guess for
    // the primary alone would be decoded in vain.
    const int count = xcb_randr_get_monitors_monitors_length(monitors.get());
    if (count > 1) return std::nullopt;
    if (count == 0) return fit;
    const xcb_randr_monitor_info_t* only =
        xcb_randr_get_monitors_monitors_iterator(monitors.get()).data;
    fit.width = only->width;
    fit.height = only->height;
    return fit;
}

}  // namespace platform
