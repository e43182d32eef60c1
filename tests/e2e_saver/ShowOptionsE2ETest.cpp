// The show's further settings as a person sees them on the real saver: the
// order of the pictures, the folders below, the captions, the black screen
// after a while, and today's show for every value that is not usable.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "Files.h"
#include "PictureFiles.h"
#include "RogueHelper.h"
#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {
namespace {

class ShowOptions : public SaverE2E {
  protected:
    // The colour in the middle of the primary monitor.
    QRgb middle() const { return pixelAt(screen.grab(QRect(primary.center(), QSize(1, 1))), 0, 0); }

    // The next `count` pictures the show changes to, by the colour of their
    // middle, the one showing now first; fewer when they do not come within
    // `timeout`. Black, between pictures or before the first, is none.
    std::vector<QRgb> sequence(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<QRgb> seen;
        waitUntil(
            [&] {
                const QRgb now = middle() & 0xffffff;
                if (now != 0 && (seen.empty() || seen.back() != now)) seen.push_back(now);
                return seen.size() >= count;
            },
            timeout, 5ms);
        return seen;
    }

    // Where the caption is: the smallest rectangle of the lower half of the
    // primary monitor that is not `picture`'s colour, null when there is
    // none.
    QRect captionBox(QRgb picture) const {
        const QRect lower(primary.left(), primary.center().y(), primary.width(),
                          primary.height() / 2);
        const QImage shot = screen.grab(lower);
        QRect box;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x0 = 0; x0 < shot.width(); ++x0) {
                if (!sameColour(pixelAt(shot, x0, y), picture, 24)) box |= QRect(x0, y, 1, 1);
            }
        }
        return box.isNull() ? box : box.translated(lower.topLeft());
    }
};

constexpr QRgb Red = 0xff0000, Green = 0x00ff00, Blue = 0x0000ff, Yellow = 0xffff00,
               White = 0xffffff;

TEST_F(ShowOptions, ShuffledEveryRoundIsEveryPictureInANewOrderAndNoneComesTwiceInARow) {
    const std::vector<QRgb> colours{Red, Green, Blue, Yellow};
    for (std::size_t i = 0; i < colours.size(); ++i)
        addPicture(std::to_string(i) + ".png", {200, 150}, QColor::fromRgb(colours[i]));
    configureShow("1");
    setSetting("Order", "1");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    // From the first picture on, as the show started: three rounds.
    const std::vector<QRgb> seen = sequence(12, 40s);
    ASSERT_EQ(seen.size(), 12u) << "the show did not go on";
    std::vector<QRgb> before = colours;
    for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<QRgb> round(seen.begin() + 4 * r, seen.begin() + 4 * r + 4);
        EXPECT_EQ(std::set<QRgb>(round.begin(), round.end()),
                  std::set<QRgb>(colours.begin(), colours.end()))
            << "round " << r << " is not every picture once";
        EXPECT_NE(round, before) << "round " << r << " in the order of the round before";
        before = round;
    }
    EXPECT_TRUE(saver.running());
}

TEST_F(ShowOptions, SubfoldersShowEveryFolderBelowAndALinkLoopEndsNeitherTheShowNorTheList) {
    addPicture("a.png", {200, 150}, Qt::red);
    std::filesystem::create_directories(pictures / "sub" / ".hidden");
    std::filesystem::create_directories(pictures / ".thumbnails");
    std::filesystem::create_directories(pictures / "sub2");
    addPicture("sub/b.png", {200, 150}, Qt::green);
    addPicture("sub/.hidden/c.png", {200, 150}, Qt::yellow);
    addPicture(".thumbnails/d.png", {200, 150}, Qt::yellow);
    addPicture("sub2/e.png", {200, 150}, Qt::blue);
    std::filesystem::create_directory_symlink("..", pictures / "sub" / "loop");
    configureShow("1");
    setSetting("Subfolders", "1");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    EXPECT_EQ(sequence(7, 30s), (std::vector<QRgb>{Red, Green, Blue, Red, Green, Blue, Red}));
    EXPECT_TRUE(saver.running());
}

TEST_F(ShowOptions, CaptionsNameThePictureInTheLowerLeftCornerAsPlainTextClearOfThePrompt) {
    // Screen-filling white pictures: a caption is legible on them too.
    const std::string markup = "<h1>big<br>name.png";
    addPicture(markup, {800, 600}, Qt::white);
    addPicture("a.png", {800, 600}, Qt::white);
    configureShow("2");
    storePassword("pw");
    struct Run {
        QRect first, second;
    };
    const auto run = [&](const char* captions) {
        setSetting("Captions", captions);
        Program saver = startSaver("/s");
        Run boxes;
        EXPECT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
        if (HasFailure()) return boxes;
        EXPECT_TRUE(waitUntil([&] { return !captionBox(White).isNull(); }, 10s)) << captions;
        boxes.first = captionBox(White);
        saveDebugPng(screen.grab(), std::string("caption-") + captions);
        // Black behind white letters.
        const QImage shot = screen.grab(boxes.first);
        EXPECT_GT(countPixels(shot, 0x000000, {}, 16), shot.width() * shot.height() / 2);
        EXPECT_GT(countPixels(shot, White, {}, 60), 10) << "no letters";
        // Open, the prompt stays clear of it.
        EXPECT_TRUE(moveUntilPromptShows());
        EXPECT_FALSE(boxes.first.intersects(promptRect()));
        EXPECT_EQ(captionBox(White) & primary, boxes.first) << "the prompt moved the caption";
        // The next picture's.
        EXPECT_TRUE(waitUntil(
            [&] {
                const QRect now = captionBox(White);
                return !now.isNull() && now.width() != boxes.first.width();
            },
            10s));
        boxes.second = captionBox(White);
        saver.terminate();
        return boxes;
    };

    const Run names = run("1");
    ASSERT_FALSE(HasFailure());
    // In the lower left corner, inside the monitor, a line high.
    EXPECT_TRUE(primary.contains(names.first));
    EXPECT_LT(names.first.right(), primary.center().x());
    EXPECT_GT(names.first.top(), primary.height() * 3 / 4);
    EXPECT_LT(names.first.height(), 40);
    // The markup is letters, not a heading and a line break: one line as
    // high as the plain name's, and wider.
    EXPECT_NEAR(names.first.height(), names.second.height(), 1);
    EXPECT_GT(names.first.width(), names.second.width());

    const Run dated = run("2");
    EXPECT_GT(dated.first.width(), names.first.width() + 40) << "no date";
    EXPECT_NEAR(dated.first.height(), names.first.height(), 1);

    // Without the setting, none.
    setSetting("Captions", "");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(captionBox(White).isNull());
}

TEST_F(ShowOptions, BlankAfterTurnsTheScreenBlackAndInputAfterItDoesWhatItDoesInTheShow) {
    const struct Case { const char* password; } cases[] = {{"pw"}, {""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.password ? "locked" : "without a password");
        addPicture("1.png", {400, 300}, Qt::red);
        configureShow("60");
        setSetting("BlankAfter", "2");
        if (*c.password) {
            storePassword(c.password);
        } else {
            setSetting("PasswordEnabled", "0");
        }
        Program saver = startSaver("/s");
        ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
        ASSERT_TRUE(
            waitUntil([&] { return nonBlackBounds(screen.grab(primary), 16).isNull(); }, 20s))
            << "not black";
        // Black inside the saver's own window, which still covers the
        // monitor, the grabs held.
        const auto top = windows.topmostMapped();
        ASSERT_TRUE(top.has_value());
        EXPECT_EQ(top->pid, static_cast<std::uint32_t>(saver.pid()));
        EXPECT_EQ(top->geometry, primary);
        EXPECT_TRUE(keyboardGrabbedByOther(x));
        EXPECT_TRUE(pointerGrabbedByOther(x));
        if (*c.password) {
            ASSERT_TRUE(moveUntilPromptShows()) << "input opens no prompt";
            EXPECT_TRUE(sameColour(middle(), qRgb(255, 0, 0), 8)) << "the picture did not return";
            typePassword(c.password);
        } else {
            input.key("a");
        }
        EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    }
}

TEST_F(ShowOptions, AFadeBlendsEachPictureInOverTheOneBeforeAndHoldsUpNeitherThePromptNorTheTick) {
    addPicture("1.png", {800, 600}, Qt::red);
    addPicture("2.png", {800, 600}, Qt::blue);
    configureShow("3");
    setSetting("Transition", "2000");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    // A frame between red and blue: both at once, evenly over the screen.
    QImage between;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shot = screen.grab(primary);
            const QRgb c = pixelAt(shot, 400, 300);
            if (qRed(c) < 48 || qBlue(c) < 48 || qRed(c) > 207) return false;
            between = shot;
            return true;
        },
        20s, 5ms))
        << "no frame between the two pictures";
    saveDebugPng(between, "between");
    const QRgb blend = pixelAt(between, 400, 300);
    EXPECT_EQ(countPixels(between, blend, {}, 12), 800 * 600) << "not one blend over the screen";
    EXPECT_NEAR(qRed(blend) + qBlue(blend), 255, 12) << "the shares do not add up";
    EXPECT_TRUE(waitUntil([&] { return sameColour(middle(), qRgb(0, 0, 255), 4); }, 10s))
        << "the fade never ends on the next picture";

    // Red again at the tick after, the next fade under way; the prompt
    // opens meanwhile, over it, and the password ends the show.
    ASSERT_TRUE(waitUntil([&] { return qRed(middle()) > 48; }, 10s)) << "no tick after the fade";
    ASSERT_TRUE(moveUntilPromptShows());
    EXPECT_TRUE(waitUntil([&] { return sameColour(middle(), qRgb(255, 0, 0), 4); }, 10s))
        << "the prompt stopped the fade";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(ShowOptions, ValuesThatAreNotUsableGiveTodaysShowWithoutAMessage) {
    addPicture("1.png", {800, 600}, Qt::red);
    addPicture("2.png", {800, 600}, Qt::green);
    addPicture("3.png", {800, 600}, Qt::blue);
    std::filesystem::create_directory(pictures / "sub");
    addPicture("sub/4.png", {800, 600}, Qt::yellow);
    configureShow("1");
    setSetting("Order", "-1");
    setSetting("Subfolders", "yes");
    setSetting("Transition", "-300");
    setSetting("Captions", "7");
    fixtures::setSettingText("BlankAfter", "");
    fixtures::setSettingText("EachMonitor", "1.5e99");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    // In the list's order, the folder's own only, cut from one to the next
    // (no frame of two pictures at once), no caption, and never black.
    std::vector<QRgb> seen;
    waitUntil(
        [&] {
            const QImage shot = screen.grab(primary);
            const QRgb now = pixelAt(shot, 400, 300) & 0xffffff;
            if (seen.empty() || seen.back() != now) {
                seen.push_back(now);
                EXPECT_EQ(countPixels(shot, now, {}, 8), 800 * 600)
                    << "something over the picture, or two pictures at once";
            }
            return seen.size() >= 7;
        },
        30s, 5ms);
    EXPECT_EQ(seen, (std::vector<QRgb>{Red, Green, Blue, Red, Green, Blue, Red}));
    EXPECT_TRUE(saver.running());
    for (const WindowInfo& w : windows.topLevel()) {
        if (w.pid == static_cast<std::uint32_t>(saver.pid()) && w.viewable) {
            EXPECT_EQ(w.geometry, primary) << "a window besides the show's: " << describe(w);
        }
    }
    EXPECT_EQ(saver.readStderr().find("kova:"), std::string::npos) << saver.readStderr();
}

// Two RandR monitors of different sizes on one screen: 1280x768, the
// primary, and 768x768 right of it.
class EachMonitor : public SaverE2E {
  protected:
    EachMonitor()
        : SaverE2E({2100, 800, 24}, {{2048, 768, 24}, {"-screen", "2048x768"}},
                   QRect(0, 0, 1280, 768)) {}
    void SetUp() override {
        SaverE2E::SetUp();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--setmonitor", "primary", "1280/338x768/203+0+0",
                                       "default"},
              std::vector<std::string>{"--setmonitor", "second", "768/203x768/203+1280+0",
                                       "none"}}) {
            Program xrandr("xrandr", args, shown().environment());
            ASSERT_EQ(xrandr.waitForExit(20s), 0) << xrandr.readStderr();
        }
    }
    const QRect second{1280, 0, 768, 768};
    // The middle colour of each monitor, primary first.
    std::pair<QRgb, QRgb> middles() const {
        const auto at = [&](const QRect& m) {
            return pixelAt(screen.grab(QRect(m.center(), QSize(1, 1))), 0, 0) & 0xffffff;
        };
        return {at(primary), at(second)};
    }
};

TEST_F(EachMonitor, EachMonitorShowsTheNextPictureInTurnFittedToItselfAndOtherwiseTheSame) {
    addPicture("1.png", {1000, 500}, Qt::red);
    addPicture("2.png", {1000, 500}, Qt::green);
    addPicture("3.png", {1000, 500}, Qt::blue);
    configureShow("2");
    setSetting("Captions", "1");
    const struct Case {
        const char* value;
        std::vector<QRgb> primary, second;
        bool captionThere;
    } cases[] = {
        // Each monitor's in turn: the primary's, then the second's, the
        // tick after going on from there; each captioned on its monitor.
        {"1", {Red, Blue, Green}, {Green, Red, Blue}, true},
        // Not usable: the same picture on both, as always, the caption
        // where the prompt is.
        {"2", {Red, Green, Blue}, {Red, Green, Blue}, false},
    };
    // Letters in the lower left corner of `monitor`, below the pictures.
    const auto captioned = [&](const QRect& monitor) {
        const QRect corner(monitor.left(), monitor.bottom() - 60, monitor.width() / 2, 60);
        return countPixels(screen.grab(corner), White, {}, 60) > 10;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setSetting("EachMonitor", c.value);
        Program saver = startSaver("/s");
        ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
        std::vector<QRgb> onPrimary, onSecond;
        waitUntil(
            [&] {
                const auto [p, q] = middles();
                if (p != 0 && (onPrimary.empty() || onPrimary.back() != p)) onPrimary.push_back(p);
                if (q != 0 && (onSecond.empty() || onSecond.back() != q)) onSecond.push_back(q);
                return onPrimary.size() >= 3 && onSecond.size() >= 3;
            },
            30s, 5ms);
        saveDebugPng(screen.grab(), std::string("each-monitor-") + c.value);
        EXPECT_EQ(onPrimary, c.primary);
        EXPECT_EQ(onSecond, c.second);
        // Each fitted to its own monitor: unscaled on the primary, to the
        // second's width there.
        const QRect picture(second.left(), second.top(), second.width(), second.height() - 100);
        EXPECT_EQ(nonBlackBounds(screen.grab(picture), 16).size(), QSize(768, 384));
        const QRect above(primary.left(), primary.top(), primary.width(), primary.height() - 100);
        EXPECT_EQ(nonBlackBounds(screen.grab(above), 16).size(), QSize(1000, 500));
        EXPECT_TRUE(captioned(primary));
        EXPECT_EQ(captioned(second), c.captionThere);
        EXPECT_TRUE(saver.running());
    }
}

// A monitor added during the show, with a picture for each monitor, is
// black until its own picture comes: it never shows the primary's. On an X
// server that shares no memory with its clients, whose pictures the saver
// keeps and paints itself, and on one that does.
class AddedMonitor : public SaverE2E, public ::testing::WithParamInterface<bool> {
  protected:
    AddedMonitor()
        : SaverE2E({2100, 800, 24},
                   {{2048, 768, 24},
                    GetParam() ? std::vector<std::string>{"-screen", "2048x768"}
                               : std::vector<std::string>{"-screen", "2048x768", "-extension",
                                                          "MIT-SHM"}},
                   QRect(0, 0, 1024, 768)) {}

    // Empty where xrandr did it, else what it said.
    std::string xrandr(const std::vector<std::string>& args) {
        Program run("xrandr", args, shown().environment());
        return run.waitForExit(20s) == 0 ? std::string() : "xrandr: " + run.readStderr();
    }

    // Where the second monitor is added, right of the primary.
    const QRect added{1024, 0, 1024, 768};
};

TEST_P(AddedMonitor, IsBlackUntilItsOwnPicture) {
    const std::vector<std::pair<const char*, QRgb>> colours = {
        {"1.png", Red}, {"2.png", Green}, {"3.png", Blue}, {"4.png", Yellow}, {"5.png", 0x00ffff}};
    for (const auto& [name, colour] : colours) addPicture(name, {1000, 500}, QColor(colour));
    configureShow("2");
    setSetting("EachMonitor", "1");
    ASSERT_EQ(xrandr({"--setmonitor", "primary", "1024/270x768/203+0+0", "default"}), "");
    const auto middleOf = [&](const QRect& m) {
        return pixelAt(screen.grab(QRect(m.center(), QSize(1, 1))), 0, 0) & 0xffffff;
    };
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return middleOf(primary) != 0; }, 10s)) << "the primary is black";
    const QRgb primaryShows = middleOf(primary);
    ASSERT_EQ(xrandr({"--setmonitor", "second", "1024/270x768/203+1024+0", "none"}), "");
    // Its middle, and the primary's in the same shot, from the moment it is
    // there until it shows a picture.
    QRgb first = 0, primaryThen = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shot = screen.grab();
            const auto at = [&](const QRect& m) {
                return pixelAt(shot, m.center().x(), m.center().y()) & 0xffffff;
            };
            first = at(added);
            primaryThen = at(primary);
            return first != 0;
        },
        20s, 5ms))
        << "the monitor added never shows a picture";
    EXPECT_NE(first, primaryThen) << "it showed the primary's picture first";
    EXPECT_NE(first, primaryShows) << "it showed the primary's picture first";
    EXPECT_NE(std::find_if(colours.begin(), colours.end(),
                           [&](const auto& c) { return (c.second & 0xffffff) == first; }),
              colours.end())
        << "not one of the pictures: " << std::hex << first;
    EXPECT_TRUE(saver.running());
}

// Its own picture slow to come (a helper that waits over it without end):
// the monitor added stays black all the while the primary shows its next
// picture.
TEST_P(AddedMonitor, StaysBlackWhileItsOwnPictureIsSlowToCome) {
    addPicture("1.png", {1000, 500}, Qt::red);
    addPicture("2.png", {1000, 500}, Qt::green);
    // The added monitor's at the tick.
    fixtures::writeFile((pictures / "3.gif").string(), fixtures::gifOf({fixtures::quadrants({40, 30})}));
    addPicture("4.png", {1000, 500}, Qt::blue);
    useRogueHelper(programDir, "waits", "kova-decoder-all");
    configureShow("2");
    setSetting("EachMonitor", "1");
    ASSERT_EQ(xrandr({"--setmonitor", "primary", "1024/270x768/203+0+0", "default"}), "");
    const auto middles = [&] {
        const QImage shot = screen.grab();
        const auto at = [&](const QRect& m) {
            return pixelAt(shot, m.center().x(), m.center().y()) & 0xffffff;
        };
        return std::make_pair(at(primary), at(added));
    };
    Program saver = startSaver("/s", {{"KOVA_DECODE_TIME_LIMIT_MS", "60000"}});
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return middles().first == Red; }, 10s)) << "no red on the primary";
    ASSERT_EQ(xrandr({"--setmonitor", "second", "1024/270x768/203+1024+0", "none"}), "");
    // Until the tick, and a second after it.
    QRgb seen = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto [p, q] = middles();
            if (q != 0) seen = q;
            return p == Green || q != 0;
        },
        10s, 5ms))
        << "the primary never showed its next picture";
    EXPECT_EQ(seen, 0u) << "the monitor added showed " << std::hex << seen;
    EXPECT_FALSE(waitUntil([&] { return middles().second != 0; }, 1s, 5ms))
        << "the monitor added showed " << std::hex << middles().second;
    EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(Servers, AddedMonitor, ::testing::Bool(), [](const auto& shared) {
    return std::string(shared.param ? "SharingMemory" : "SharingNoMemory");
});

// The other monitors fade as the primary does: mid-fade, the second monitor
// shows a blend of the picture before and the one coming, evenly over it.
TEST_F(EachMonitor, TheSecondMonitorFadesAsThePrimaryDoes) {
    addPicture("1.png", {1000, 500}, Qt::red);
    addPicture("2.png", {1000, 500}, Qt::blue);
    configureShow("3");
    setSetting("Transition", "2000");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return middles().second == Red; }, 20s))
        << "the second monitor never shows the first picture";
    const auto blend = [](QRgb c) { return qRed(c) >= 48 && qBlue(c) >= 48 && qRed(c) <= 207; };
    QImage between;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shot = screen.grab(second);
            if (!blend(pixelAt(shot, second.width() / 2, second.height() / 2))) return false;
            between = shot;
            return true;
        },
        10s, 5ms))
        << "the second monitor cut from one picture to the next";
    // Evenly: the picture's corners are as far in as its middle.
    const QRgb middle = pixelAt(between, second.width() / 2, second.height() / 2);
    for (const QPoint at : {QPoint(10, 200), QPoint(757, 200), QPoint(10, 570), QPoint(757, 570)}) {
        EXPECT_TRUE(sameColour(pixelAt(between, at.x(), at.y()), middle, 24))
            << at.x() << "," << at.y();
    }
    EXPECT_TRUE(waitUntil([&] { return middles().second == Blue; }, 10s)) << "it never ends blue";
    EXPECT_TRUE(saver.running());
}

TEST_F(EachMonitor, BetweenTicksTheSaverHoldsEachMonitorsNextPictureAndNoneOfThoseShown) {
    for (const char* name : {"1.png", "2.png", "3.png", "4.png", "5.png"})
        addPicture(name, {1000, 500}, Qt::red);
    configureShow("60");
    setSetting("EachMonitor", "1");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    ASSERT_TRUE(waitUntil([&] { return middles().second != 0; }, 20s)) << "the second is black";
    // Decoded ahead for the next tick, one for each monitor, so that they
    // change together; what they show now is the X server's alone.
    EXPECT_TRUE(waitUntil([&] { return pictureMemfds(saver.pid()) == 2; }, 20s))
        << pictureMemfds(saver.pid()) << " picture memfds held";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(pictureMemfds(saver.pid()), 2) << "once all is decoded";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(EachMonitor, APromptOpensAtTheFirstClickWhileNoMonitorsPictureComes) {
    // A helper stuck in its start: every monitor's picture waits for it.
    useHelperThatNeverGreets(programDir);
    addPicture("1.png", {1000, 500}, Qt::red);
    addPicture("2.png", {1000, 500}, Qt::green);
    configureShow("1");
    setSetting("EachMonitor", "1");
    storePassword("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 10s)) << saver.readStderr();
    // Ticks come meanwhile, and the helper's start limit is far off.
    std::this_thread::sleep_for(2s);
    input.mouseMove(primary.center().x(), primary.center().y());
    input.click();
    ASSERT_TRUE(waitUntil([&] { return promptShows(); }, 3s)) << "the prompt waits for a picture";
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

}  // namespace
}  // namespace e2e
