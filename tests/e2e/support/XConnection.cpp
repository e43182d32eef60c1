/*
 * Opens an xcb connection, picks the screen that the display name selects, and offers blocking
 * helpers on top. Failures surface as exceptions, and replies are owned by Reply so that each is
 * freed once.
 */
#include "support/XConnection.h"

#include <cstdlib>
#include <stdexcept>

namespace e2e {

void FreeReply::operator()(void* reply) const { std::free(reply); }

XConnection::XConnection(const std::string& display) : display_(display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, and it must be disconnected here because the
    // destructor does not run when a constructor throws.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to X display " + display);
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // `rem` counts the screens left, so a number past the last one ends at zero.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection_);
        throw std::runtime_error("X display " + display + " has no such screen");
    }
    screen_ = screens.data;
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

xcb_atom_t XConnection::atom(const std::string& name) const {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    if (!reply) throw std::runtime_error("cannot intern atom " + name);
    return reply->atom;
}

void XConnection::sync() const {
    // Requests are handled in order, so any reply proves the earlier ones done.
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!reply) throw std::runtime_error("lost the connection to X display " + display_);
}

}  // namespace e2e
