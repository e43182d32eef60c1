// weston 14 from the Debian 13 root, headless, for one test: a compositor
// without the session lock protocol, as GNOME's and KDE's are without it.
#pragma once

#include "support/Compositor.h"

namespace e2e::wayland {

class Weston : public Compositor {
  public:
    // One output of 1280x720 and weston's own desktop shell. Returns once a
    // client can connect; throws std::runtime_error (with weston's log) when
    // it does not come up.
    Weston();
};

}  // namespace e2e::wayland
