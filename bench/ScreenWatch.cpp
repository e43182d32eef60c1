#include "ScreenWatch.h"

#include <fcntl.h>
#include <xcb/damage.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

}  // namespace

ScreenWatch::ScreenWatch() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw std::runtime_error("cannot connect to the X display");
    }
    // Not for the programs watched.
    ::fcntl(xcb_get_file_descriptor(connection_), F_SETFD, FD_CLOEXEC);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        throw std::runtime_error("the screen is of depth " + std::to_string(screen->root_depth) +
                                 "; only 24 and 32 are read");
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    // The protocol asks for the version before anything else.
    own(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                       nullptr));
    // Raw rectangles: an event for every drawing, none merged away, and
    // nothing to repair in between. On the root window, without a
    // compositor, that is everything any window draws.
    xcb_damage_create(connection_, xcb_generate_id(connection_), root_,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    sample();  // a round trip: the damage object is in place from here on
}

ScreenWatch::~ScreenWatch() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

int ScreenWatch::fd() const { return xcb_get_file_descriptor(connection_); }

bool ScreenWatch::takeDamage() {
    bool damaged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == damageEvent_) damaged = true;
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) {
        throw std::runtime_error("the X connection broke");
    }
    return damaged;
}

ScreenSample ScreenWatch::sample() {
    // Both asked for at once: one round trip.
    const auto row = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0,
                                   static_cast<std::int16_t>(height_ / 2), width_, 1, ~0u);
    const auto column = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                      static_cast<std::int16_t>(width_ / 2), 0, 1, height_, ~0u);
    ScreenSample pixels;
    pixels.reserve(static_cast<std::size_t>(width_) + height_);
    for (const auto cookie : {row, column}) {
        auto image = own(xcb_get_image_reply(connection_, cookie, nullptr));
        if (!image) throw std::runtime_error("the X server did not give the screen's pixels");
        const std::uint8_t* data = xcb_get_image_data(image.get());
        const int bytes = xcb_get_image_data_length(image.get());
        // 32 bits a pixel at depths 24 and 32; the byte above blue, green
        // and red is padding or alpha, and says nothing of what is seen.
        for (int i = 0; i + 4 <= bytes; i += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + i, 4);
            pixels.push_back(pixel & 0xffffffu);
        }
    }
    return pixels;
}

}  // namespace bench
