// What the platform's X11 code shares: Qt's own connection to the X server,
// and replies freed as they go.
#pragma once

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace platform {

// Qt's connection, when Qt runs on X11; else null.
inline xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// An xcb reply, freed when it goes.
template <class R>
std::unique_ptr<R, decltype(&std::free)> owned(R* reply) {
    return {reply, &std::free};
}

}  // namespace platform
