// What reaches the screen of a picture, and what it costs the lock: the
// pixels one area average of the file gives at the size it is shown at,
// never resampled again, neither read by the locked process nor kept in its
// memfd once the X server has its copy, which is one pixmap of the
// picture's own size; a fade holds a second only while it runs.
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "PictureFiles.h"
#include "SaverE2E.h"
#include "decoder/AreaAverager.h"
#include "decoder/QtImages.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

// Fine noise, no pixel near black: any resampling shows in every pixel.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] =
                qRgb(48 + static_cast<int>(state % 208), 48 + static_cast<int>((state >> 8) % 208),
                     48 + static_cast<int>((state >> 16) % 208));
        }
    }
    return image;
}

// The resident memory, in KiB, of `pid`'s mappings of picture memfds.
long residentPictureKiB(pid_t pid) {
    std::istringstream smaps(fixtures::readFile("/proc/" + std::to_string(pid) + "/smaps"));
    long kib = 0;
    bool picture = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.find("-") != std::string::npos && line.find(' ') != std::string::npos &&
            std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find("kB") == std::string::npos) {
            picture = line.find("/memfd:kova-picture") != std::string::npos;
        } else if (picture && line.rfind("Rss:", 0) == 0) {
            kib += std::atol(line.c_str() + 4);
        }
    }
    return kib;
}

// The size in bytes of each pixmap the X server keeps for the client that
// made `window` (X-Resource); nullopt when it cannot tell.
std::optional<std::vector<long>> pixmapsOfClientOf(xcb_connection_t* c, xcb_window_t window) {
    const auto free = [](void* p) { std::free(p); };
    std::unique_ptr<xcb_res_query_clients_reply_t, decltype(free)> clients(
        xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr), free);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(free)> pixmap(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 6, "PIXMAP"), nullptr), free);
    if (!clients || !pixmap) return std::nullopt;
    for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
         xcb_res_client_next(&it)) {
        if ((window & ~it.data->resource_mask) != it.data->resource_base) continue;
        const xcb_res_resource_id_spec_t all{0, 0};  // of every type; told apart below
        std::unique_ptr<xcb_res_query_resource_bytes_reply_t, decltype(free)> sizes(
            xcb_res_query_resource_bytes_reply(
                c, xcb_res_query_resource_bytes(c, it.data->resource_base, 1, &all), nullptr),
            free);
        if (!sizes) return std::nullopt;
        std::vector<long> bytes;
        for (auto size = xcb_res_query_resource_bytes_sizes_iterator(sizes.get()); size.rem;
             xcb_res_resource_size_value_next(&size)) {
            if (size.data->size.spec.type == pixmap->atom)
                bytes.push_back(static_cast<long>(size.data->size.bytes));
        }
        return bytes;
    }
    return std::nullopt;
}

struct FitCase {
    const char* name;
    QSize picture;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Pixels : public SaverE2E, public ::testing::WithParamInterface<FitCase> {
  protected:
    Pixels() : SaverE2E(XServer::Size{1920, 1080, 24}) {}
};

TEST_P(Pixels, AreOneAreaAverageOfTheFileThatTheLockNeverReadsAndTheServerKeepsOnce) {
    const FitCase& c = GetParam();
    const QImage file = noise(c.picture);
    fixtures::writeFile((pictures / "1.png").string(), fixtures::qtWrites(file, "png"));
    configureShow("60");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();

    const QImage shot = screen.grab(primary);
    const QRect shown = nonBlackBounds(shot);
    // Fitted to the screen's height, its width to within half a pixel.
    const double width = 1080.0 * c.picture.width() / c.picture.height();
    EXPECT_EQ(shown.height(), 1080);
    EXPECT_LE(std::abs(shown.width() - width), 0.5) << shown.width() << " for " << width;
    EXPECT_LE(std::abs(shown.center().x() - 959.5), 1.0) << "centred";
    const QImage averaged = decoder::toQt(
        decoder::areaAveraged(decoder::fromQt(file), decoder::Size{shown.width(), shown.height()}));
    ASSERT_FALSE(averaged.isNull());
    int differ = 0;
    for (int row = 0; row < shown.height(); ++row) {
        for (int column = 0; column < shown.width(); ++column) {
            if ((shot.pixel(shown.x() + column, shown.y() + row) & 0xffffff) !=
                (averaged.pixel(column, row) & 0xffffff)) {
                ++differ;
            }
        }
    }
    EXPECT_EQ(differ, 0) << "of " << shown.width() * shown.height() << " pixels";

    // The locked process never read the picture, and lets go of its memfd
    // once the server has its copy: one pixmap of the picture's size.
    EXPECT_EQ(residentPictureKiB(saver.pid()), 0);
    EXPECT_TRUE(waitUntil([&] { return pictureMemfds(saver.pid()) == 0; }, 5s))
        << pictureMemfds(saver.pid()) << " picture memfds held";
    const auto all = windows.topLevel();
    const auto form = std::find_if(all.begin(), all.end(), [&](const WindowInfo& w) {
        return w.pid == static_cast<std::uint32_t>(saver.pid()) && w.geometry == primary;
    });
    ASSERT_NE(form, all.end());
    const auto pixmaps = pixmapsOfClientOf(x.get(), form->id);
    ASSERT_TRUE(pixmaps.has_value()) << "the server does not tell";
    const long picture = 4L * shown.width() * shown.height();
    // Beside the picture's, the one Qt makes for the form's backing store
    // (which no picture is drawn into), and a cursor's few bytes.
    const long screenful = 4L * primary.width() * primary.height();
    long others = 0;
    int ofPicture = 0, ofForm = 0;
    for (const long bytes : *pixmaps) {
        if (bytes == picture) {
            ++ofPicture;
        } else if (bytes == screenful) {
            ++ofForm;
        } else {
            others += bytes;
        }
    }
    EXPECT_EQ(ofPicture, 1) << pixmaps->size() << " pixmaps";
    EXPECT_LE(ofForm, 1) << "pixmaps of the screen's size";
    EXPECT_LT(others, 64 << 10) << "bytes of pixmaps beside the picture's";
}

// A fade blends the next picture into what the screen shows: the server
// holds the next picture alone, in the pixmap the picture before had (or
// one of the next one's size in its place), and no frame of its own;
// after it, no window of the fade's.
class Fade : public SaverE2E {
  protected:
    Fade() : SaverE2E(XServer::Size{1920, 1080, 24}) {}
    // The saver's form, by its place.
    std::optional<WindowInfo> form(const Program& saver) {
        for (const WindowInfo& w : windows.topLevel()) {
            if (w.pid == static_cast<std::uint32_t>(saver.pid()) && w.geometry == primary) return w;
        }
        return std::nullopt;
    }
    QRgb middle() const { return pixelAt(screen.grab(QRect(primary.center(), QSize(1, 1))), 0, 0); }
    // How many windows in `window`, at any depth, are of `size`.
    int windowsOfSize(xcb_window_t window, QSize size) {
        const auto free = [](void* p) { std::free(p); };
        std::unique_ptr<xcb_query_tree_reply_t, decltype(free)> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr), free);
        if (!tree) return 0;
        int found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(free)> geometry(
                xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), children[i]), nullptr),
                free);
            if (geometry && QSize(geometry->width, geometry->height) == size) ++found;
            found += windowsOfSize(children[i], size);
        }
        return found;
    }
};

TEST_F(Fade, HoldsTheNextPictureAloneWhileItRunsAndAfter) {
    addPicture("1.png", {800, 400}, Qt::red);
    addPicture("2.png", {600, 900}, Qt::blue);
    configureShow("8");
    setSetting("Transition", "2000");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return sameColour(middle(), qRgb(255, 0, 0), 4); }, 20s));
    const std::optional<WindowInfo> shown = form(saver);
    ASSERT_TRUE(shown.has_value());
    const long before = 4L * 800 * 400, next = 4L * 600 * 900, both = 4L * 800 * 900;
    const auto count = [](const std::vector<long>& pixmaps, long bytes) {
        return std::count(pixmaps.begin(), pixmaps.end(), bytes);
    };
    // Halfway from red to blue: the next picture in a pixmap, the one
    // before in none, and no pixmap of the frame's: it is blended into the
    // fade's window, over both pictures' places, where it shows.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRgb c = middle();
            return qRed(c) > 64 && qBlue(c) > 64;
        },
        20s, 5ms))
        << "no frame between the two pictures";
    const auto during = pixmapsOfClientOf(x.get(), shown->id);
    ASSERT_TRUE(during.has_value()) << "the server does not tell";
    EXPECT_EQ(count(*during, before), 0);
    EXPECT_EQ(count(*during, next), 1);
    EXPECT_EQ(count(*during, both), 0);
    EXPECT_EQ(windowsOfSize(shown->id, QSize(800, 900)), 1);

    ASSERT_TRUE(waitUntil([&] { return sameColour(middle(), qRgb(0, 0, 255), 4); }, 10s));
    // The fade's window, over both pictures' places, goes with its last
    // frame.
    EXPECT_TRUE(waitUntil([&] { return windowsOfSize(shown->id, QSize(800, 900)) == 0; }, 4s))
        << "the fade's window stays";
    std::vector<long> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = pixmapsOfClientOf(x.get(), shown->id).value_or(std::vector<long>{});
            return count(after, next) == 1 && count(after, before) == 0 && count(after, both) == 0;
        },
        4s))
        << after.size() << " pixmaps";
    long others = 0;
    const long screenful = 4L * primary.width() * primary.height();
    for (const long bytes : after) {
        if (bytes != next && bytes != screenful) others += bytes;
    }
    EXPECT_LT(others, 64 << 10) << "bytes of pixmaps beside the picture's";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0);
}

// How many mappings of picture memfds `pid` has.
int pictureMappings(pid_t pid) {
    std::istringstream maps(fixtures::readFile("/proc/" + std::to_string(pid) + "/maps"));
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:kova-picture") != std::string::npos) ++found;
    }
    return found;
}

// The next picture, decoded a margin before its tick, is mapped by the X
// server then, so that at the tick the server only copies it onto the
// screen; the locked process maps none of its pages all the while, and the
// server lets it go once the picture is in its pixmap.
TEST_F(Fade, TheNextPictureIsMappedByTheServerBeforeItsTickAndLetGoAfter) {
    addPicture("1.png", {800, 400}, Qt::red);
    addPicture("2.png", {800, 400}, Qt::blue);
    configureShow("4");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return sameColour(middle(), qRgb(255, 0, 0), 4); }, 20s));
    // Red, and the server holds the first in its pixmap alone.
    ASSERT_TRUE(waitUntil([&] { return pictureMappings(server.pid()) == 0; }, 5s))
        << "the server holds the first picture's memfd";
    // Blue decoded before its tick, and mapped by the server while red
    // still shows.
    bool mappedBefore = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const int mapped = pictureMappings(server.pid());
            if (sameColour(middle(), qRgb(0, 0, 255), 4)) return true;
            mappedBefore = mappedBefore || mapped > 0;
            EXPECT_EQ(residentPictureKiB(saver.pid()), 0) << "the locked process read a picture";
            return false;
        },
        20s, 5ms))
        << "blue never came";
    EXPECT_TRUE(mappedBefore) << "the server mapped the next picture only at its tick";
    EXPECT_TRUE(waitUntil([&] { return pictureMappings(server.pid()) == 0; }, 5s))
        << "the server keeps the shown picture's memfd";
    EXPECT_EQ(residentPictureKiB(saver.pid()), 0);
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Screen, Pixels,
                         ::testing::Values(FitCase{"Wide1732x1155", {1732, 1155}},
                                           FitCase{"Phone1080x1920", {1080, 1920}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
