/*
 * Starts weston with one fixed headless setup and hands start() a readiness probe: the socket must
 * offer wl_compositor, and a failed attempt counts as not ready.
 */
#include "support/Weston.h"

#include <stdexcept>

namespace e2e::wayland {

Weston::Weston() : Compositor("weston") {
    start("weston",
          {"--backend=headless", "--renderer=pixman", "--width=1280", "--height=720",
           "--socket=wayland-1", "--idle-time=0", "--no-config"},
          {}, [&] {
              try {
                  return offers("wl_compositor");
              } catch (const std::runtime_error&) {
                  return false;  // not listening yet
              }
          });
}

}  // namespace e2e::wayland
