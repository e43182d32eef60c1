/*
 * Places the show's form inside a window owned by another program and keeps it fitted there. The
 * target is settled first, from the request, the environment or the root window; show() then
 * reparents the form and starts a timer, which compares sizes twice a second. Everything goes over
 * Qt's own X connection, so a QGuiApplication must exist.
 */
#include "saver/Embedding.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "toolkit/App.h"

namespace saver {
namespace {
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

unsigned long rootWindow() {
    xcb_connection_t* c = connection();
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
}
}  // namespace

unsigned long embeddingTarget(const EmbeddingRequest& request) {
    if (request.window) return *request.window;
    const char* env = std::getenv("XSCREENSAVER_WINDOW");
    // A variable that is set but empty counts as unset.
    if (env != nullptr && *env != '\0') {
        return windowId(env, std::string("XSCREENSAVER_WINDOW=") + env);
    }
    return rootWindow();
}

Embedding::Embedding(QWidget* form, unsigned long target) : form_(form), target_(target) {
    watch_.setInterval(500);
    connect(&watch_, &QTimer::timeout, this, &Embedding::follow);
}

QSize Embedding::targetSize() const {
    xcb_connection_t* c = connection();
    if (c == nullptr) return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(target_)), nullptr),
        &std::free);
    // A window that is gone gives no reply; the empty size returned then is what follow() takes as
    // the sign to end.
    return g ? QSize(g->width, g->height) : QSize();
}

void Embedding::show() {
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(target_));
    form_->setWindowFlags(Qt::FramelessWindowHint);
    // Asking for the id makes Qt create the native window; without it windowHandle() could be null
    // on the next line.
    form_->winId();
    form_->windowHandle()->setParent(foreign);
    form_->setGeometry(QRect(QPoint(0, 0), targetSize()));
    form_->show();
    watch_.start();
}

void Embedding::follow() {
    const QSize size = targetSize();
    // XScreenSaver ends its display modes with a signal; a window that is
    // gone without one ends the show as well.
    if (size.isEmpty()) toolkit::End(0);
    if (size != form_->size()) {
        toolkit::setScreenPixels(size);
        form_->setGeometry(QRect(QPoint(0, 0), size));
    }
}

}  // namespace saver
