#include "ServerCanvas.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "OwnDrawing.h"
#include "QtXcb.h"
#include "ServerFade.h"
#include "SharedPixels.h"

namespace platform {
namespace {

// The canvas told of pictures decoded ahead: the one that showed a picture
// from its memfd last.
ServerCanvas* mappingAhead = nullptr;

// A root visual whose pixels are a QImage's RGB32: 24 bits of colour in 32,
// blue in the lowest byte, in the byte order of this machine.
bool rgb32(const xcb_setup_t* setup, const xcb_screen_t& screen) {
    if (screen.root_depth != 24) return false;
    if (setup->image_byte_order != (QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                        ? XCB_IMAGE_ORDER_LSB_FIRST
                                        : XCB_IMAGE_ORDER_MSB_FIRST)) {
        return false;
    }
    bool formatFits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == 24)
            formatFits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    }
    if (!formatFits) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen.root_visual) continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                   v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

// Destroys a window that another client, or its parent's end, may have
// destroyed already, without an error for it.
void destroyQuietly(xcb_connection_t* c, xcb_window_t window) {
    if (window != XCB_WINDOW_NONE)
        xcb_discard_reply(c, xcb_destroy_window_checked(c, window).sequence);
}

}  // namespace

ServerCanvas::ServerCanvas(QWidget* window, std::function<void()> draw)
    : window_(window), draw_(std::move(draw)) {
    c_ = qtConnection();
    if (c_ == nullptr) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    // Every screen alike, so whichever the window is on will do.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        if (!rgb32(setup, *s.data)) return;
    }
    depth_ = 24;
    QCoreApplication::instance()->installNativeEventFilter(this);
    window_->installEventFilter(this);
    // Handing the server a memfd came with MIT-SHM 1.2.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
    if (shm != nullptr && shm->present) {
        auto version = owned(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
        shmFd_ = version && (version->major_version > 1 ||
                             (version->major_version == 1 && version->minor_version >= 2));
        sharedPixmaps_ = shmFd_ && version->shared_pixmaps &&
                         version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }
}

ServerCanvas::~ServerCanvas() {
    if (mappingAhead == this) {
        mappingAhead = nullptr;
        setSharedPixelsListener({});
    }
    // Without Qt's connection, the server has freed everything already.
    if (!available() || qtConnection() != c_) return;
    dropFade();
    fade_.reset();
    if (copying_) xcb_shm_detach(c_, copying_->segment);
    dropMappedAhead();
    if (scratch_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, scratch_);
    QCoreApplication::instance()->removeNativeEventFilter(this);
    destroyQuietly(c_, canvas_);
    if (pixmap_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, pixmap_);
    if (gc_ != 0) xcb_free_gc(c_, gc_);
    xcb_flush(c_);
}

bool ServerCanvas::useScreenOf(xcb_window_t root) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != root) continue;
        dropFade();
        if (copying_) xcb_shm_detach(c_, copying_->segment);
        copying_.reset();
        dropMappedAhead();
        if (scratch_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, scratch_);
        scratch_ = XCB_PIXMAP_NONE;
        scratchRows_ = 0;
        if (pixmap_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, pixmap_);
        pixmap_ = XCB_PIXMAP_NONE;
        pixmapSize_ = QSize();
        picture_ = XCB_WINDOW_NONE;
        showing_ = false;
        if (gc_ != 0) xcb_free_gc(c_, gc_);
        gc_ = 0;
        root_ = root;
        visual_ = s.data->root_visual;
        colormap_ = s.data->default_colormap;
        black_ = s.data->black_pixel;
        return true;
    }
    return false;
}

bool ServerCanvas::attached() const {
    return available() && parent_ != XCB_WINDOW_NONE &&
           static_cast<xcb_window_t>(window_->internalWinId()) == parent_;
}

bool ServerCanvas::attach() {
    const OwnDrawing drawing(c_);
    if (!available()) return false;
    // Never makes the window: only finds the one there is.
    const auto id = static_cast<xcb_window_t>(window_->internalWinId());
    if (id == XCB_WINDOW_NONE) return false;
    if (id == parent_) return true;
    // A new X window: the canvas went with the one before, or goes now, and
    // a fade's window with it; the picture it faded in is the one shown.
    if (fade_) fade_->stop();
    takeIncoming();
    destroyQuietly(c_, canvas_);
    canvas_ = XCB_WINDOW_NONE;
    parent_ = XCB_WINDOW_NONE;
    auto tree = owned(xcb_query_tree_reply(c_, xcb_query_tree(c_, id), nullptr));
    if (!tree) return false;
    if (tree->root != root_) {
        // Pixmaps live on the screen of the window that shows them.
        if (!useScreenOf(tree->root)) return false;
    }
    parent_ = id;
    canvas_ = xcb_generate_id(c_);
    // Told of what befalls it; input goes on to the window it is in.
    const std::uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    const std::uint32_t attributes[] = {black_, black_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap_};
    xcb_create_window(c_, depth_, canvas_, parent_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual_, mask, attributes);
    makeWindow();
    if (gc_ == 0) {
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, root_, 0, nullptr);
    }
    place();
    // Beneath the window's own native children (the password prompt).
    const std::uint32_t below[] = {XCB_STACK_MODE_BELOW};
    xcb_configure_window(c_, canvas_, XCB_CONFIG_WINDOW_STACK_MODE, below);
    xcb_map_window(c_, canvas_);
    if (showing_) present();
    return true;
}

void ServerCanvas::makeWindow() {
    picture_ = xcb_generate_id(c_);
    // Told of what befalls it, like the canvas, and of what is uncovered of
    // it: what is uncovered while it paints nothing of its own (finishCopy)
    // is painted from the pixmap once the picture is there. Input goes on
    // past it.
    const std::uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    const std::uint32_t attributes[] = {
        black_, black_, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE, colormap_};
    xcb_create_window(c_, depth_, picture_, canvas_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual_, mask, attributes);
    if (pixmap_ != XCB_PIXMAP_NONE) {
        const std::uint32_t background[] = {pixmap_};
        xcb_change_window_attributes(c_, picture_, XCB_CW_BACK_PIXMAP, background);
    }
}

void ServerCanvas::makeRoom(QSize size) {
    // The pixmap there is takes a picture as large or smaller: a show of
    // pictures of one size makes one pixmap, whose pages the server has
    // already.
    if (pixmap_ != XCB_PIXMAP_NONE && pixmapSize_.width() >= size.width() &&
        pixmapSize_.height() >= size.height()) {
        return;
    }
    freePixmap();
    pixmapSize_ = size;
    pixmap_ = newPixmap(size);
    const std::uint32_t background[] = {pixmap_};
    xcb_change_window_attributes(c_, picture_, XCB_CW_BACK_PIXMAP, background);
}

xcb_pixmap_t ServerCanvas::newPixmap(QSize size) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    const auto width = static_cast<std::uint16_t>(size.width());
    const auto height = static_cast<std::uint16_t>(size.height());
    // In a memfd of its own, which only the server maps (this process
    // hands it over and keeps no descriptor): freed, its pages go back to
    // the machine at once, where the server's heap would keep what a
    // pixmap of its own took for as long as the server runs.
    const int fd = sharedPixmaps_ ? memfd_create("kova-pixmap", MFD_CLOEXEC) : -1;
    const std::uint64_t bytes = 4ULL * width * height;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        const xcb_shm_seg_t segment = xcb_generate_id(c_);
        // The connection sends the descriptor and closes it.
        const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(c_, segment, fd, 0);
        const xcb_void_cookie_t made =
            xcb_shm_create_pixmap_checked(c_, pixmap, root_, width, height, depth_, segment, 0);
        // The pixmap keeps the server's mapping for as long as it lives.
        xcb_shm_detach(c_, segment);
        if (!sharedPixmapsChecked_) {
            // A server that will not make one is asked once; pixmaps of its
            // own from then on.
            auto attachError = owned(xcb_request_check(c_, attached));
            auto makeError = owned(xcb_request_check(c_, made));
            sharedPixmapsChecked_ = true;
            if (!attachError && !makeError) return pixmap;
            sharedPixmaps_ = false;
            if (!makeError) xcb_free_pixmap(c_, pixmap);
        } else {
            xcb_discard_reply(c_, attached.sequence);
            xcb_discard_reply(c_, made.sequence);
            return pixmap;
        }
    } else if (fd >= 0) {
        close(fd);
    }
    xcb_create_pixmap(c_, depth_, pixmap, root_, width, height);
    return pixmap;
}

void ServerCanvas::freePixmap() {
    if (pixmap_ == XCB_PIXMAP_NONE) return;
    // A window's background keeps its pixmap alive: the window lets go
    // first.
    const std::uint32_t black[] = {black_};
    xcb_change_window_attributes(c_, picture_, XCB_CW_BACK_PIXEL, black);
    xcb_free_pixmap(c_, pixmap_);
    pixmap_ = XCB_PIXMAP_NONE;
    pixmapSize_ = QSize();
}

QRect ServerCanvas::canvasRect() const {
    const qreal ratio = window_->devicePixelRatioF();
    return {0, 0, static_cast<int>(std::max(1L, std::lround(window_->width() * ratio))),
            static_cast<int>(std::max(1L, std::lround(window_->height() * ratio)))};
}

void ServerCanvas::place() {
    const OwnDrawing drawing(c_);
    const QRect rect = canvasRect();
    const std::uint32_t geometry[] = {0, 0, static_cast<std::uint32_t>(rect.width()),
                                      static_cast<std::uint32_t>(rect.height())};
    xcb_configure_window(c_, canvas_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
}

bool ServerCanvas::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t" || canvas_ == XCB_WINDOW_NONE) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_EXPOSE) {
        const auto* exposed = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (fade_ && fade_->active() && exposed->window == fade_->window()) {
            fade_->repair(QRect(exposed->x, exposed->y, exposed->width, exposed->height));
            return false;
        }
        if (exposed->window != picture_ || picture_ == XCB_WINDOW_NONE) return false;
        if (copying_) {
            exposedWhileCopying_ = true;
        } else if (static_cast<std::int16_t>(exposed->sequence - backgroundSince_) < 0) {
            // Uncovered before the window had its pixmap, while it painted
            // nothing of its own, and told only now: painted from the
            // pixmap. What the server uncovers since, it paints itself.
            const OwnDrawing drawing(c_);
            xcb_clear_area(c_, 0, picture_, static_cast<std::int16_t>(exposed->x),
                           static_cast<std::int16_t>(exposed->y), exposed->width, exposed->height);
            xcb_flush(c_);
        }
        return false;
    }
    // Only what befell the canvas's windows themselves: the lock listens for
    // their children too, and the server then tells this client of a
    // child's moves a second time, as its parent's.
    const auto* told = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
    if (told->event != told->window) return false;
    const xcb_window_t front = picture_;
    const bool showing = showing_;
    switch (event->response_type & 0x7f) {
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (unmap->window == canvas_ || (unmap->window == front && showing && !hidden_)) {
                const OwnDrawing drawing(c_);
                xcb_map_window(c_, unmap->window);
                xcb_flush(c_);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* moved = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            const QRect now(moved->x, moved->y, moved->width, moved->height);
            if (moved->window == canvas_ && now != canvasRect()) {
                place();
                xcb_flush(c_);
            } else if (moved->window == front && showing && now != shown_) {
                const OwnDrawing drawing(c_);
                const std::uint32_t geometry[] = {static_cast<std::uint32_t>(shown_.x()),
                                                  static_cast<std::uint32_t>(shown_.y()),
                                                  static_cast<std::uint32_t>(shown_.width()),
                                                  static_cast<std::uint32_t>(shown_.height())};
                xcb_configure_window(c_, front,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     geometry);
                xcb_flush(c_);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY: {
            // Made again, in its place; once the events of the moment are in.
            const xcb_window_t window =
                (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
                    ? reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window
                    : reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            if (window != canvas_ && window != picture_) break;
            if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
                reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->parent ==
                    (window == canvas_ ? parent_ : canvas_)) {
                break;
            }
            QTimer::singleShot(0, this, [this] { remake(); });
            break;
        }
        default:
            break;
    }
    return false;
}

void ServerCanvas::remake() {
    const OwnDrawing drawing(c_);
    finishCopy();
    destroyQuietly(c_, canvas_);
    canvas_ = XCB_WINDOW_NONE;
    parent_ = XCB_WINDOW_NONE;
    attach();
    xcb_flush(c_);
}

void ServerCanvas::update() {
    if (!available() || drawPending_) return;
    drawPending_ = true;
    QTimer::singleShot(0, this, [this] { drawNow(); });
}

void ServerCanvas::drawNow() {
    if (!drawPending_) return;
    drawPending_ = false;
    draw_();
}

bool ServerCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        (event->type() == QEvent::WinIdChange || event->type() == QEvent::Resize)) {
        follow();
        update();
    }
    return false;
}

void ServerCanvas::follow() {
    const OwnDrawing drawing(c_);
    if (!attach()) return;
    place();
    xcb_flush(c_);
}

void ServerCanvas::placePicture() {
    const OwnDrawing drawing(c_);
    const std::uint32_t geometry[] = {
        static_cast<std::uint32_t>(shown_.x()), static_cast<std::uint32_t>(shown_.y()),
        static_cast<std::uint32_t>(shown_.width()), static_cast<std::uint32_t>(shown_.height())};
    xcb_configure_window(c_, picture_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    if (!hidden_) xcb_map_window(c_, picture_);
}

void ServerCanvas::present() {
    const OwnDrawing drawing(c_);
    placePicture();
    // Painted again from the pixmap, as it holds the picture now.
    xcb_clear_area(c_, 0, picture_, 0, 0, 0, 0);
    // Unmapped by another client, the canvas hid every picture after.
    xcb_map_window(c_, canvas_);
}

bool ServerCanvas::show(const QImage& image, qint64 key, QRect part, QPoint at) {
    const OwnDrawing drawing(c_);
    if (!attach()) return false;
    if (showing_ && key == shownKey_ && part == shownPart_) {
        // The server has it: only where it goes may change.
        const QPoint now = fadingTo_ ? fadingTo_->topLeft() : shown_.topLeft();
        if (at != now) {
            finishFade();
            finishCopy();
            shown_.moveTopLeft(at);
            present();
            xcb_flush(c_);
        }
        return true;
    }
    const QRect inside = part & image.rect();
    if (image.isNull() || inside.isEmpty() || inside != part) {
        clear();
        return false;
    }
    // What fades in now fades in over the end of a fade under way, and over
    // the picture before once it is in its pixmap.
    finishFade();
    finishCopy();
    if (fade_ && !hidden_ && fadeIn(image, part, QRect(at, part.size()))) {
        showing_ = true;
        shownKey_ = key;
        shownPart_ = part;
        xcb_flush(c_);
        return true;
    }
    makeRoom(part.size());
    showing_ = true;
    shownKey_ = key;
    shownPart_ = part;
    shown_ = QRect(at, part.size());
    // Onto the screen at once, straight from the memfd; into the pixmap the
    // server paints it from again only a moment later (finishCopy), so that
    // the screen waits for one copy, not two, nor for the server letting go
    // of the memfd. Meanwhile the window paints nothing of its own.
    const std::uint32_t none[] = {XCB_BACK_PIXMAP_NONE};
    xcb_change_window_attributes(c_, picture_, XCB_CW_BACK_PIXMAP, none);
    placePicture();
    copying_ = shareRows(image, part, picture_);
    if (copying_) {
        if (!copyLater_) {
            copyLater_ = std::make_unique<QTimer>(this);
            copyLater_->setSingleShot(true);
            copyLater_->callOnTimeout([this] {
                finishCopy();
                xcb_flush(c_);
            });
        }
        copyLater_->start(CopyDelay);
    } else {
        sendRows(image, part, pixmap_);
        xcb_copy_area(c_, pixmap_, picture_, gc_, 0, 0, 0, 0,
                      static_cast<std::uint16_t>(part.width()),
                      static_cast<std::uint16_t>(part.height()));
        useThePixmap();
    }
    xcb_map_window(c_, canvas_);
    xcb_flush(c_);
    return true;
}

void ServerCanvas::useThePixmap() {
    const std::uint32_t background[] = {pixmap_};
    backgroundSince_ = static_cast<std::uint16_t>(
        xcb_change_window_attributes(c_, picture_, XCB_CW_BACK_PIXMAP, background).sequence);
}

void ServerCanvas::finishCopy() {
    const OwnDrawing drawing(c_);
    if (!copying_) return;
    const Copying copy = *std::exchange(copying_, std::nullopt);
    if (copyLater_) copyLater_->stop();
    putShared(copy, pixmap_);
    xcb_shm_detach(c_, copy.segment);
    useThePixmap();
    // The screen shows the picture already: painted again from the pixmap
    // only when something of it was uncovered meanwhile, which nothing
    // painted.
    if (std::exchange(exposedWhileCopying_, false)) xcb_clear_area(c_, 0, picture_, 0, 0, 0, 0);
}

void ServerCanvas::setHidden(bool hidden) {
    const OwnDrawing drawing(c_);
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (!attach()) return;
    if (hidden) {
        finishFade();
        xcb_unmap_window(c_, picture_);
    } else if (showing_) {
        present();
    }
    xcb_flush(c_);
}

void ServerCanvas::setFade(std::chrono::milliseconds time) {
    fadeTime_ = time;
    if (!available() || time.count() <= 0) {
        finishFade();
        fade_.reset();
        return;
    }
    if (!fade_) {
        auto fade = std::make_unique<ServerFade>(c_, depth_);
        if (fade->available()) fade_ = std::move(fade);
    }
}

bool ServerCanvas::fadeIn(const QImage& image, QRect part, QRect to) {
    // The fade blends the next picture into what the screen shows, so the
    // next goes into the one pixmap there is, as a cut's does, under the
    // fade's window: the server makes no pages for it, and the pages of
    // the picture before are given back as soon as the next needs more.
    makeRoom(part.size());
    fade_->start(canvas_, visual_, colormap_, showing_ ? shown_ : QRect(), {pixmap_, to},
                 fadeTime_, [this] {
                     finishFade();
                     xcb_flush(c_);
                 });
    if (!fade_->active()) {
        dropFade();
        return false;
    }
    fadingTo_ = to;
    // Straight from the memfd, which the server lets go of as soon as it
    // has its copy; nothing of it shows before the fade's first frame.
    if (const std::optional<Copying> copy = shareRows(image, part, pixmap_)) {
        xcb_shm_detach(c_, copy->segment);
    } else {
        sendRows(image, part, pixmap_);
    }
    return true;
}

void ServerCanvas::takeIncoming() {
    if (!fadingTo_) return;
    shown_ = *std::exchange(fadingTo_, std::nullopt);
}

void ServerCanvas::finishFade() {
    const OwnDrawing drawing(c_);
    if (!fadingTo_) return;
    // The picture's window shows the picture faded in, where it goes, under
    // the fade's last frame, which shows the same; then the fade's window
    // goes.
    takeIncoming();
    present();
    if (fade_) fade_->stop();
}

void ServerCanvas::dropFade() {
    const OwnDrawing drawing(c_);
    if (fade_) fade_->stop();
    fadingTo_.reset();
}

void ServerCanvas::clear() {
    const OwnDrawing drawing(c_);
    dropFade();
    if (copying_) {
        xcb_shm_detach(c_, copying_->segment);
        copying_.reset();
    }
    if (attach()) {
        xcb_unmap_window(c_, picture_);
        freePixmap();
        xcb_flush(c_);
    }
    showing_ = false;
    shownKey_ = 0;
    shownPart_ = QRect();
    shown_ = QRect();
}

std::optional<ServerCanvas::Copying> ServerCanvas::shareRows(const QImage& image, QRect part,
                                                             xcb_drawable_t drawable) {
    if (!shmFd_ || image.bytesPerLine() % 4 != 0) return std::nullopt;
    const auto* first = image.constBits();
    const std::optional<SharedPixels> shared = sharedPixelsAt(first);
    const std::optional<SharedPixels> last = sharedPixelsAt(first + image.sizeInBytes() - 1);
    if (!shared || !last || last->fd != shared->fd) return std::nullopt;
    // Mapped ahead by the server already: that segment.
    if (mappedAhead_) {
        struct stat st {};
        const MappedAhead ahead = *mappedAhead_;
        const bool same = fstat(shared->fd, &st) == 0 &&
                          static_cast<unsigned long>(st.st_dev) == ahead.device &&
                          static_cast<unsigned long>(st.st_ino) == ahead.inode &&
                          shared->offset >= ahead.offset &&
                          shared->offset + static_cast<std::uint64_t>(image.sizeInBytes()) <=
                              ahead.offset + ahead.length;
        if (same) {
            mappedAhead_.reset();
            const Copying copy{ahead.segment, static_cast<int>(image.bytesPerLine() / 4),
                               image.height(), static_cast<std::uint32_t>(shared->offset), part};
            putShared(copy, drawable);
            return copy;
        }
        // Another picture than the one mapped ahead: that one is not coming.
        dropMappedAhead();
    }
    const int fd = fcntl(shared->fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return std::nullopt;
    const xcb_shm_seg_t segment = xcb_generate_id(c_);
    // The connection sends the descriptor and closes it. The server keeps
    // the memfd mapped, and so alive, until the segment is detached.
    const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(c_, segment, fd, 1);
    if (!shmFdChecked_) {
        // A server that cannot take one (a display over the network) is
        // told once; the pixels are sent over the connection from then on.
        if (auto error = owned(xcb_request_check(c_, attached))) {
            shmFd_ = false;
            return std::nullopt;
        }
        shmFdChecked_ = true;
    } else {
        xcb_discard_reply(c_, attached.sequence);
    }
    const Copying copy{segment, static_cast<int>(image.bytesPerLine() / 4), image.height(),
                       static_cast<std::uint32_t>(shared->offset), part};
    putShared(copy, drawable);
    if (mappingAhead != this) {
        mappingAhead = this;
        setSharedPixelsListener([this](std::size_t length, int held, std::uint64_t offset) {
            mapAhead(length, held, offset);
        });
    }
    return copy;
}

void ServerCanvas::mapAhead(std::size_t length, int fd, std::uint64_t offset) {
    // Only where it draws, and once the server is known to take memfds.
    if (QThread::currentThread() != thread() || !shmFdChecked_ || !shmFd_ || !attached() ||
        qtConnection() != c_ || gc_ == 0) {
        return;
    }
    // A pixel of each page, as rows of a page each.
    constexpr std::size_t Page = 4096;
    if (length == 0 || length % Page != 0 || length / Page > 32767) return;
    const auto rows = static_cast<std::uint16_t>(length / Page);
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return;
    const OwnDrawing drawing(c_);
    dropMappedAhead();
    if (scratch_ == XCB_PIXMAP_NONE || scratchRows_ < rows) {
        if (scratch_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, scratch_);
        scratch_ = xcb_generate_id(c_);
        scratchRows_ = rows;
        xcb_create_pixmap(c_, depth_, scratch_, root_, 1, rows);
    }
    const xcb_shm_seg_t segment = xcb_generate_id(c_);
    // The connection sends the descriptor and closes it.
    xcb_shm_attach_fd(c_, segment, own, 1);
    xcb_shm_put_image(c_, scratch_, gc_, Page / 4, rows, 0, 0, 1, rows, 0, 0, depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, static_cast<std::uint32_t>(offset));
    xcb_flush(c_);
    mappedAhead_ = MappedAhead{segment, static_cast<unsigned long>(st.st_dev),
                               static_cast<unsigned long>(st.st_ino), offset, length};
}

void ServerCanvas::dropMappedAhead() {
    if (!mappedAhead_) return;
    xcb_shm_detach(c_, mappedAhead_->segment);
    mappedAhead_.reset();
}

void ServerCanvas::putShared(const Copying& copy, xcb_drawable_t drawable) {
    xcb_shm_put_image(
        c_, drawable, gc_, static_cast<std::uint16_t>(copy.width),
        static_cast<std::uint16_t>(copy.height), static_cast<std::uint16_t>(copy.part.x()),
        static_cast<std::uint16_t>(copy.part.y()), static_cast<std::uint16_t>(copy.part.width()),
        static_cast<std::uint16_t>(copy.part.height()), 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
        copy.segment, copy.offset);
}

void ServerCanvas::sendRows(const QImage& image, QRect part, xcb_pixmap_t pixmap) {
    const QImage rgb = image.format() == QImage::Format_RGB32 ||
                               image.format() == QImage::Format_ARGB32_Premultiplied
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::size_t row = 4 * static_cast<std::size_t>(part.width());
    // Requests of a quarter of a megabyte at most: the connection's buffer
    // and the server's stay small.
    const std::size_t limit =
        std::min<std::size_t>(std::size_t{4} * xcb_get_maximum_request_length(c_) - 64, 256 << 10);
    if (row > limit) return;
    const int rows = static_cast<int>(limit / row);
    std::vector<std::uint8_t> strip(row * static_cast<std::size_t>(std::min(rows, part.height())));
    for (int y = 0; y < part.height(); y += rows) {
        const int n = std::min(rows, part.height() - y);
        for (int i = 0; i < n; ++i) {
            const uchar* from = rgb.constScanLine(part.y() + y + i) + 4 * part.x();
            std::memcpy(strip.data() + row * static_cast<std::size_t>(i), from, row);
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_,
                      static_cast<std::uint16_t>(part.width()), static_cast<std::uint16_t>(n), 0,
                      static_cast<std::int16_t>(y), 0, depth_,
                      static_cast<std::uint32_t>(row * static_cast<std::size_t>(n)), strip.data());
    }
}

}  // namespace platform
