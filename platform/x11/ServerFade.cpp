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
                       Shown from, Shown to, std::chrono::milliseconds duration,
                       std::function<void()> done) {
    const OwnDrawing drawing(c_);
    stop();
    if (!available()) return;
    fromShown_ = from.pixmap != XCB_PIXMAP_NONE ? from : Shown{};
    toShown_ = to;
    area_ = to.at | fromShown_.at;
    if (area_.isEmpty()) return;
    const auto w = static_cast<std::uint16_t>(area_.width());
    const auto h = static_cast<std::uint16_t>(area_.height());
    buffer_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, buffer_, parent, w, h);
    target_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, target_, buffer_, format_, 0, nullptr);
    to_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, to_, to.pixmap, format_, 0, nullptr);
    if (fromShown_.pixmap != XCB_PIXMAP_NONE) {
        from_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, from_, fromShown_.pixmap, format_, 0, nullptr);
    }
    // The first frame is drawn before the window shows, so it never shows
    // what the pixmap held before.
    draw(0);
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
    const std::uint32_t attributes[] = {buffer_, 0, colormap};
    xcb_create_window(c_, depth_, window_, parent, static_cast<std::int16_t>(area_.x()),
                      static_cast<std::int16_t>(area_.y()), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, mask, attributes);
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    started_ = std::chrono::steady_clock::now();
    duration_ = duration;
    done_ = std::move(done);
    frames_.start();
}

void ServerFade::stop() {
    const OwnDrawing drawing(c_);
    frames_.stop();
    done_ = nullptr;
    if (window_ != XCB_WINDOW_NONE) {
        xcb_discard_reply(c_, xcb_destroy_window_checked(c_, window_).sequence);
    }
    for (xcb_render_picture_t* picture : {&target_, &from_, &to_}) {
        if (*picture != 0) xcb_render_free_picture(c_, *picture);
        *picture = 0;
    }
    if (buffer_ != XCB_PIXMAP_NONE) xcb_free_pixmap(c_, buffer_);
    if (window_ != XCB_WINDOW_NONE || buffer_ != XCB_PIXMAP_NONE) xcb_flush(c_);
    window_ = XCB_WINDOW_NONE;
    buffer_ = XCB_PIXMAP_NONE;
}

void ServerFade::draw(double t) {
    // Each frame is the picture before, ever fainter, with the next over it
    // in its share: where the next covers it, one pass over the next's
    // pixels on a copy of the one before; where not, the one before
    // darkened in place; black where neither is.
    const auto rect = [&](const QRect& r) {
        const QRect at = r.translated(-area_.topLeft());
        return xcb_rectangle_t{static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                               static_cast<std::uint16_t>(at.width()),
                               static_cast<std::uint16_t>(at.height())};
    };
    const auto outside = [](const QRect& whole, const QRect& hole) {
        std::vector<QRect> parts;
        const QRect in = whole & hole;
        if (in.isEmpty()) return std::vector<QRect>{whole};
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
    };
    const auto fill = [&](const std::vector<QRect>& parts, std::uint8_t op, std::uint16_t alpha) {
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : parts) rects.push_back(rect(r));
        if (!rects.empty())
            xcb_render_fill_rectangles(c_, op, target_, {0, 0, 0, alpha},
                                       static_cast<std::uint32_t>(rects.size()), rects.data());
    };
    const QRect before = from_ != 0 ? fromShown_.at : QRect();
    fill(outside(area_, before), XCB_RENDER_PICT_OP_SRC, 0xffff);
    if (from_ != 0) {
        const xcb_rectangle_t r = rect(before);
        xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, from_, 0, target_, 0, 0, 0, 0, r.x, r.y,
                             r.width, r.height);
        fill(outside(before, toShown_.at), XCB_RENDER_PICT_OP_OVER,
             static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 0xffff)));
    }
    if (t > 0) {
        const xcb_render_picture_t mask = alphaMask(c_, t);
        const xcb_rectangle_t r = rect(toShown_.at);
        xcb_render_composite(c_, XCB_RENDER_PICT_OP_OVER, to_, mask, target_, 0, 0, 0, 0, r.x, r.y,
                             r.width, r.height);
        xcb_render_free_picture(c_, mask);
    }
    if (window_ != XCB_WINDOW_NONE) xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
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
