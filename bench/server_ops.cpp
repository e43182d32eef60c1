// What each request the show sends costs the X server, one kind at a time:
// the X server's own CPU (from /proc) over many of them, per request.
//
//   server_ops --server PID [--times N] [--width W --height H]
//
// On $DISPLAY (a server of its own: PID is its process), with a picture of
// W x H (default 1440x1080, a 2-megapixel picture fitted to 1920x1080) in
// a sealed memfd, as the decoder leaves it, shown in a window of its size
// inside one of the screen's, it times N (default 200) of each:
//
//   put_window_ms        the picture from the memfd onto the screen, in
//                        its window (MIT-SHM put)
//   put_pixmap_ms        the same into a pixmap
//   attach_detach_ms     the server's mapping of the memfd, and letting go
//                        of it (MIT-SHM attach and detach, no put)
//   put_fresh_memfd_ms   the put onto the screen from a memfd the server
//                        has not mapped before, attached and detached, as
//                        each picture of the show is
//   repaint_ms           the window painted again from its pixmap (a clear
//                        of its background)
//   damage_ms            the put onto the screen with another client's
//                        DAMAGE report on the window and its parent (as the
//                        lock and a compositor keep), less the put alone
//   new_shared_pixmap_ms a pixmap in a memfd of its own made, the picture
//                        put into it, and freed (its pages given back)
//   new_allocated_shared_pixmap_ms  the same with the memfd's pages
//                        allocated by this process first (fallocate),
//                        its CPU for them added
//   new_pixmap_ms        the same with a pixmap of the server's own heap
//   copied_shared_pixmap_ms  a pixmap made over the kernel's copy of the
//                        picture's memfd (copy_file_range into a memfd of
//                        its own, this process's CPU for it added), painted
//                        onto the screen once, which maps its pages into
//                        the server, and freed: what a fade's next picture
//                        costs made this way
//   painted_shared_pixmap_ms  the same made as new_shared_pixmap_ms is
//                        (the server's put into fresh pages), painted onto
//                        the screen once as well
//   fade_frame_ms        one frame of a fade: the picture blended into the
//                        window in a share (RENDER, over, a solid mask)
//
// each as "NAME MS" on a line of its own, in that order.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "SharedPixels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Options {
    pid_t server = 0;
    int times = 200;
    int width = 1440, height = 1080;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: server_ops --server PID [--times N] [--width W --height H]\n");
    std::exit(2);
}

// The server's user and system CPU so far, in ms.
double serverCpuMs(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    char text[4096] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');
    unsigned long long ticks = 0;
    for (int field = 2; field <= 15 && p != nullptr; ++field) {
        if (field == 14 || field == 15) ticks += std::strtoull(p + 1, nullptr, 10);
        p = std::strchr(p + 1, ' ');
    }
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ownCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--server") {
            o.server = value;
        } else if (name == "--times") {
            o.times = value;
        } else if (name == "--width") {
            o.width = value;
        } else if (name == "--height") {
            o.height = value;
        } else {
            usage();
        }
    }
    if (o.server <= 0 || o.times < 1 || o.width < 1 || o.height < 1) usage();

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "server_ops: no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto w = static_cast<std::uint16_t>(o.width), h = static_cast<std::uint16_t>(o.height);
    const std::uint8_t depth = 24;

    // The picture, as the decoder leaves it: written, sealed, read-only.
    const std::size_t bytes = 4ULL * w * h;
    const int fd = memfd_create("server-ops", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return 1;
    {
        void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) return 1;
        auto* p = static_cast<std::uint32_t*>(pixels);
        for (std::size_t i = 0; i < bytes / 4; ++i)
            p[i] = static_cast<std::uint32_t>(i * 2654435761u);
        munmap(pixels, bytes);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);

    const xcb_window_t parent = xcb_generate_id(c), window = xcb_generate_id(c);
    const std::uint32_t black[] = {screen->black_pixel, 1};
    xcb_create_window(c, depth, parent, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, black);
    xcb_create_window(c, depth, window, parent,
                      static_cast<std::int16_t>((screen->width_in_pixels - w) / 2), 0, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, black);
    xcb_map_window(c, window);
    xcb_map_window(c, parent);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, window, w, h);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fcntl(fd, F_DUPFD_CLOEXEC, 3), 1);
    sync(c);
    const auto put = [&](xcb_drawable_t to) {
        xcb_shm_put_image(c, to, gc, w, h, 0, 0, w, h, 0, 0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment, 0);
    };
    // The server's CPU per `step`, over o.times of them, in ms.
    const auto timed = [&](const std::function<void()>& step) {
        sync(c);
        const double before = serverCpuMs(o.server);
        for (int i = 0; i < o.times; ++i) {
            step();
            // One at a time, as the show sends them.
            if (i % 4 == 3) sync(c);
        }
        sync(c);
        return (serverCpuMs(o.server) - before) / o.times;
    };

    const double putWindow = timed([&] { put(window); });
    const double putPixmap = timed([&] { put(pixmap); });
    const double attach = timed([&] {
        const xcb_shm_seg_t s = xcb_generate_id(c);
        xcb_shm_attach_fd(c, s, fcntl(fd, F_DUPFD_CLOEXEC, 3), 1);
        xcb_shm_detach(c, s);
    });
    // A picture of its own each time, as the show's are: written and
    // sealed here beforehand, mapped by the server anew for its put.
    std::vector<int> fresh;
    for (int i = 0; i < std::min(o.times, 64); ++i) {
        const int f = memfd_create("server-ops-fresh", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (f < 0 || ftruncate(f, static_cast<off_t>(bytes)) != 0) return 1;
        void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
        if (pixels == MAP_FAILED) return 1;
        std::memset(pixels, i, bytes);
        munmap(pixels, bytes);
        fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
        fresh.push_back(f);
    }
    std::size_t next = 0;
    const double putFresh = timed([&] {
        const xcb_shm_seg_t s = xcb_generate_id(c);
        xcb_shm_attach_fd(c, s, fcntl(fresh[next++ % fresh.size()], F_DUPFD_CLOEXEC, 3), 1);
        xcb_shm_put_image(c, window, gc, w, h, 0, 0, w, h, 0, 0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          0, s, 0);
        xcb_shm_detach(c, s);
    });
    for (const int f : fresh) close(f);
    const std::uint32_t background[] = {pixmap};
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, background);
    const double repaint = timed([&] { xcb_clear_area(c, 0, window, 0, 0, 0, 0); });

    double damage = -1;
    if (const auto* ext = xcb_get_extension_data(c, &xcb_damage_id); ext && ext->present) {
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        // Another client's, as the lock's own connection is.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        xcb_damage_query_version(other, 1, 1);
        for (const xcb_window_t watched : {window, parent}) {
            xcb_damage_create(other, xcb_generate_id(other), watched,
                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        }
        sync(other);
        const double withDamage = timed([&] {
            put(window);
            // Taken in, as a client that listens does.
            xcb_flush(other);
            while (xcb_generic_event_t* e = xcb_poll_for_event(other)) std::free(e);
        });
        damage = withDamage - putWindow;
        xcb_disconnect(other);
    }

    bool sharedPixmaps = false;
    if (auto* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)) {
        sharedPixmaps = v->shared_pixmaps;
        std::free(v);
    }
    double newShared = -1, newFilled = -1, copiedShared = -1, paintedShared = -1;
    // How a pixmap of shared memory gets its pages and the picture: a memfd
    // of its own that the server's put fills (its pages allocated here
    // first, or not), or the kernel's copy of the picture's memfd.
    enum class Made { Put, AllocatedAndPut, Copied };
    // A pixmap made so and freed; painted onto the screen first when
    // `painted`, which maps all of its pages into the server.
    const auto sharedPixmap = [&](Made made, bool painted) {
        int own = -1;
        if (made == Made::Copied) {
            own = platform::kernelCopyOf(fd, 0, bytes, "server-ops-copied");
        } else {
            own = memfd_create("server-ops-pixmap", MFD_CLOEXEC);
            if (own >= 0 && ftruncate(own, static_cast<off_t>(bytes)) != 0) {
                close(own);
                own = -1;
            }
            if (own >= 0 && made == Made::AllocatedAndPut)
                fallocate(own, 0, 0, static_cast<off_t>(bytes));
        }
        if (own < 0) return;
        const xcb_shm_seg_t s = xcb_generate_id(c);
        const xcb_pixmap_t p = xcb_generate_id(c);
        xcb_shm_attach_fd(c, s, own, 0);
        xcb_shm_create_pixmap(c, p, window, w, h, depth, s, 0);
        xcb_shm_detach(c, s);
        if (made != Made::Copied) put(p);
        if (painted) xcb_copy_area(c, p, window, gc, 0, 0, 0, 0, w, h);
        xcb_free_pixmap(c, p);
    };
    // The server's CPU per pixmap made so, and this process's with it.
    const auto withOwnCpu = [&](Made made, bool painted) {
        const double own = ownCpuMs();
        const double server = timed([&] { sharedPixmap(made, painted); });
        return server + (ownCpuMs() - own) / o.times;
    };
    if (sharedPixmaps) {
        newShared = timed([&] { sharedPixmap(Made::Put, false); });
        // With its pages allocated here first: this process's CPU too.
        newFilled = withOwnCpu(Made::AllocatedAndPut, false);
        paintedShared = timed([&] { sharedPixmap(Made::Put, true); });
        copiedShared = withOwnCpu(Made::Copied, true);
    }
    const double newPixmap = timed([&] {
        const xcb_pixmap_t p = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, p, window, w, h);
        put(p);
        xcb_free_pixmap(c, p);
    });

    double fadeFrame = -1;
    if (const auto* ext = xcb_get_extension_data(c, &xcb_render_id); ext && ext->present) {
        auto* formats =
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
        xcb_render_pictformat_t format = 0;
        for (auto f = xcb_render_query_pict_formats_formats_iterator(formats); f.rem;
             xcb_render_pictforminfo_next(&f)) {
            if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == depth &&
                f.data->direct.alpha_mask == 0 && f.data->direct.red_shift == 16)
                format = f.data->id;
        }
        std::free(formats);
        if (format != 0) {
            const xcb_render_picture_t from = xcb_generate_id(c), to = xcb_generate_id(c);
            xcb_render_create_picture(c, from, pixmap, format, 0, nullptr);
            xcb_render_create_picture(c, to, window, format, 0, nullptr);
            int i = 0;
            fadeFrame = timed([&] {
                const xcb_render_picture_t mask = xcb_generate_id(c);
                const auto alpha = static_cast<std::uint16_t>((++i % 7 + 1) * 0xffff / 8);
                xcb_render_create_solid_fill(c, mask, {0, 0, 0, alpha});
                xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, from, mask, to, 0, 0, 0, 0, 0, 0,
                                     w, h);
                xcb_render_free_picture(c, mask);
            });
        }
    }

    std::printf("put_window_ms %.3f\n", putWindow);
    std::printf("put_pixmap_ms %.3f\n", putPixmap);
    std::printf("attach_detach_ms %.3f\n", attach);
    std::printf("put_fresh_memfd_ms %.3f\n", putFresh);
    std::printf("repaint_ms %.3f\n", repaint);
    std::printf("damage_ms %.3f\n", damage);
    std::printf("new_shared_pixmap_ms %.3f\n", newShared);
    std::printf("new_allocated_shared_pixmap_ms %.3f\n", newFilled);
    std::printf("new_pixmap_ms %.3f\n", newPixmap);
    std::printf("copied_shared_pixmap_ms %.3f\n", copiedShared);
    std::printf("painted_shared_pixmap_ms %.3f\n", paintedShared);
    std::printf("fade_frame_ms %.3f\n", fadeFrame);
    xcb_disconnect(c);
    close(fd);
    return 0;
}
