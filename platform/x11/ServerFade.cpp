#include "ServerFade.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "OwnDrawing.h"
#include "QtXcb.h"

namespace platform {
namespace {

// A mask of one alpha, for the share of a picture in a frame.
xcb_render_picture_t alphaMask(xcb_connection_t* c, double share) {
    const auto alpha =
        static_cast<std::uint16_t>(std::lround(std::clamp(share, 0.0, 1.0) * 0xffff));
    const xcb_render_picture_t mask = xcb_generate_id(c);
    xcb_render_create_solid_fill(c, mask, {0, 0, 0, alpha});
    return mask;
}

}  // namespace

ServerFade::ServerFade(xcb_connection_t* c, std::uint8_t depth) : c_(c), depth_(depth) {
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(FrameTime);
    connect(&frames_, &QTimer::timeout, this, &ServerFade::frame);
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c_, &xcb_render_id);
    if (render == nullptr || !render->present) return;
    auto version = owned(xcb_render_query_version_reply(
        c_, xcb_render_query_version(c_, XCB_RENDER_MAJOR_VERSION, XCB_RENDER_MINOR_VERSION),
        nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 10)) return;
    auto formats =
        owned(xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr));
    if (!formats) return;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        const xcb_render_pictforminfo_t& info = *f.data;
        if (info.type == XCB_RENDER_PICT_TYPE_DIRECT && info.depth == depth_ &&
            info.direct.alpha_mask == 0 && info.direct.red_mask == 0xff &&
            info.direct.red_shift == 16 && info.direct.green_shift == 8 &&
            info.direct.blue_shift == 0) {
            format_ = info.id;
            return;
        }
    }
}

ServerFade::~ServerFade() {
    // Without Qt's connection, the server has freed everything already.
    if (qtConnection() == c_) stop();
}

void ServerFade::start(xcb_window_t parent, xcb_visualid_t visual, xcb_colormap_t colormap,
                       QRect from, Shown to, std::chrono::milliseconds duration,
                       std::function<void()> done) {
    const OwnDrawing drawing(c_);
    stop();
    if (!available() || to.pixmap == XCB_PIXMAP_NONE) return;
    from_ = from;
    toShown_ = to;
    area_ = to.at | from_;
    if (area_.isEmpty()) return;
    to_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, to_, to.pixmap, format_, 0, nullptr);
    // No background: mapped, it shows what was there, the first frame.
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
    const std::uint32_t attributes[] = {XCB_BACK_PIXMAP_NONE, 0, colormap};
    xcb_create_window(c_, depth_, window_, parent, static_cast<std::int16_t>(area_.x()),
                      static_cast<std::int16_t>(area_.y()),
                      static_cast<std::uint16_t>(area_.width()),
                      static_cast<std::uint16_t>(area_.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, mask, attributes);
    target_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, target_, window_, format_, 0, nullptr);
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_map_window(c_, window_);
    // Told of what is uncovered of it only after its map, which uncovers
    // what shows already.
    const std::uint32_t events[] = {XCB_EVENT_MASK_EXPOSURE};
    xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, events);
    xcb_flush(c_);
    shown_ = 0;
    started_ = std::chrono::steady_clock::now();
    duration_ = duration;
    done_ = std::move(done);
    frames_.setInterval(std::max(FrameTime, duration / MaxFrames));
    frames_.start();
}

void ServerFade::stop() {
    const OwnDrawing drawing(c_);
    frames_.stop();
    done_ = nullptr;
    const bool any = window_ != XCB_WINDOW_NONE || to_ != 0;
    for (xcb_render_picture_t* picture : {&target_, &to_}) {
        if (*picture != 0) xcb_render_free_picture(c_, *picture);
        *picture = 0;
    }
    if (window_ != XCB_WINDOW_NONE) {
        xcb_discard_reply(c_, xcb_destroy_window_checked(c_, window_).sequence);
    }
    if (any) xcb_flush(c_);
    window_ = XCB_WINDOW_NONE;
}

namespace {

// The parts of `whole` outside `hole`.
std::vector<QRect> outside(const QRect& whole, const QRect& hole) {
    std::vector<QRect> parts;
    const QRect in = whole & hole;
    if (in.isEmpty()) return whole.isEmpty() ? parts : std::vector<QRect>{whole};
    if (in.top() > whole.top())
        parts.push_back({whole.left(), whole.top(), whole.width(), in.top() - whole.top()});
    if (in.bottom() < whole.bottom())
        parts.push_back(
            {whole.left(), in.bottom() + 1, whole.width(), whole.bottom() - in.bottom()});
    if (in.left() > whole.left())
        parts.push_back({whole.left(), in.top(), in.left() - whole.left(), in.height()});
    if (in.right() < whole.right())
        parts.push_back({in.right() + 1, in.top(), whole.right() - in.right(), in.height()});
    return parts;
}

std::uint16_t alphaOf(double share) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(share, 0.0, 1.0) * 0xffff));
}

}  // namespace

void ServerFade::draw(double t) {
    // Each frame blends into what the window shows: the next picture over
    // it, and black over the rest of the picture before, by the share they
    // gain of what is left (from s to t, (t - s) / (1 - s) of it), so that
    // the picture before keeps 1 - t of itself and the next has t. Where
    // neither picture is, it is black already. The last frame, the next
    // picture alone, is the next picture's window under this one, which
    // the server paints as this one goes (stop): not drawn here as well.
    t = std::clamp(t, 0.0, 1.0);
    if (t <= shown_ || window_ == XCB_WINDOW_NONE) return;
    const double gain = (t - shown_) / (1.0 - shown_);
    shown_ = t;
    if (t >= 1.0) return;
    const QRect next = toShown_.at;
    blend(to_, next, next, XCB_RENDER_PICT_OP_OVER, gain);
    darken(outside(from_, next), XCB_RENDER_PICT_OP_OVER, gain);
}

void ServerFade::blend(xcb_render_picture_t source, QRect at, QRect part, std::uint8_t op,
                       double share) {
    part &= at;
    if (part.isEmpty()) return;
    const xcb_render_picture_t mask = share >= 1.0 ? 0 : alphaMask(c_, share);
    const QRect to = part.translated(-area_.topLeft());
    xcb_render_composite(
        c_, op, source, mask, target_, static_cast<std::int16_t>(part.x() - at.x()),
        static_cast<std::int16_t>(part.y() - at.y()), 0, 0, static_cast<std::int16_t>(to.x()),
        static_cast<std::int16_t>(to.y()), static_cast<std::uint16_t>(to.width()),
        static_cast<std::uint16_t>(to.height()));
    if (mask != 0) xcb_render_free_picture(c_, mask);
}

void ServerFade::darken(const std::vector<QRect>& parts, std::uint8_t op, double share) {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : parts) {
        if (r.isEmpty()) continue;
        const QRect at = r.translated(-area_.topLeft());
        rects.push_back({static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                         static_cast<std::uint16_t>(at.width()),
                         static_cast<std::uint16_t>(at.height())});
    }
    if (!rects.empty())
        xcb_render_fill_rectangles(c_, op, target_, {0, 0, 0, alphaOf(share)},
                                   static_cast<std::uint32_t>(rects.size()), rects.data());
}

void ServerFade::repair(QRect exposed) {
    if (window_ == XCB_WINDOW_NONE) return;
    const OwnDrawing drawing(c_);
    // In the parent's pixels, like the pictures' places.
    const QRect part = exposed.translated(area_.topLeft()) & area_;
    if (part.isEmpty()) return;
    // Black, and the next picture whole where it goes: the frames to come
    // blend it into itself there, and black into black.
    darken({part}, XCB_RENDER_PICT_OP_SRC, 1.0);
    blend(to_, toShown_.at, part, XCB_RENDER_PICT_OP_SRC, 1.0);
    xcb_flush(c_);
}

void ServerFade::frame() {
    const OwnDrawing drawing(c_);
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const double t =
        duration_.count() > 0 ? std::chrono::duration<double>(elapsed) / duration_ : 1.0;
    draw(std::min(t, 1.0));
    xcb_flush(c_);
    if (t < 1.0) return;
    frames_.stop();
    if (auto done = std::exchange(done_, nullptr)) done();
}

}  // namespace platform
