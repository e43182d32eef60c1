// Pictures decoded by the real kova-decoder and kova-decoder-all, as the
// saver has them decoded: every format as this process would decode it, the
// pixels handed over without a copy, the light helper giving way to the full
// one for good at the first file it leaves to it, and a helper that fails,
// hangs or breaks the rules costing one file, never the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "DecoderProcess.h"
#include "PictureFiles.h"
#include "decoder/AreaAverager.h"
#include "decoder/Decoder.h"
#include "decoder/QtImages.h"
#include "toolkit/HelperDecoder.h"
#include "toolkit/Picture.h"

namespace {

using namespace std::chrono_literals;

// A file of the test's temporary directory, open for reading.
class File {
  public:
    File(const QTemporaryDir& dir, const std::string& name, const QByteArray& bytes)
        : path_(dir.path().toStdString() + "/" + name) {
        fixtures::writeFile(path_, bytes);
        fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(fd_); }
    int fd() const { return fd_; }

  private:
    std::string path_;
    int fd_ = -1;
};

// Runs the event loop for `time`, as the saver's would run meanwhile.
void runFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Boxes of so many pixels, as the helpers take them.
std::vector<platform::FitScreen> screens(const std::vector<QSize>& boxes) {
    std::vector<platform::FitScreen> fits;
    for (const QSize box : boxes) fits.push_back(toolkit::fitWithin(box));
    return fits;
}

// The line of /proc/self/maps whose range holds `address`.
std::string mappingOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && from <= at && at < to) {
            return line;
        }
    }
    return {};
}

std::string procText(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program `pid` was started as (its argv[0]).
std::string programOf(pid_t pid) { return procText(pid, "cmdline").c_str(); }

// Whether `pid` runs still: neither gone nor ended and not yet reaped.
bool running(pid_t pid) {
    const std::string stat = procText(pid, "stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// A 1-bit black PNG of `side` x `side`: a few kilobytes that take the helper
// seconds to reduce to a screen.
QByteArray slowPicture(int side = 12000) { return fixtures::blackPngOf({side, side}, false); }

// Pixels of no pattern, so that a WebP of them takes hundreds of kilobytes
// and is read in many pieces; with `translucent`, of every alpha.
QImage noisy(QSize size, bool translucent) {
    QImage image(size, QImage::Format_ARGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525 + 1013904223;
            row[x] = translucent ? state : state | 0xff000000;
        }
    }
    return image;
}

class Helper : public ::testing::Test {
  protected:
    QTemporaryDir dir;
};

TEST_F(Helper, EveryFormatComesBackAsThisProcessDecodesItMappedReadOnlyFromTheMemfd) {
    const QImage picture = fixtures::quadrants({120, 80});
    const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
        "<rect width='120' height='80' fill='#ffffff'/>"
        "<text x='4' y='40' font-family='serif' font-size='30'>Kova</text></svg>";
    fixtures::PngKind interlaced;
    interlaced.interlaced = true;
    // In the order asked for: the light helper decodes until the first file
    // it leaves to the full one, which decodes that and all after it.
    const struct Case {
        const char* name;
        QByteArray bytes;
        const char* helper;
    } cases[] = {
        {"jpeg", fixtures::withExif(fixtures::jpegOf(picture, 90, true), 6), KOVA_DECODER},
        {"png", fixtures::pngOf(picture, interlaced), KOVA_DECODER},
        // Its own size takes megabytes, written a window at a time, and its
        // rows do not end where a window does.
        {"png of megabytes", fixtures::pngOf(fixtures::quadrants({1201, 900}), {}), KOVA_DECODER},
        {"webp", fixtures::webpOf(picture, false, 3), KOVA_DECODER},
        {"webp lossless", fixtures::webpOf(picture, true), KOVA_DECODER},
        {"heic", fixtures::heifOf(picture, false, 6), KOVA_DECODER_ALL},
        {"avif", fixtures::heifOf(picture, true), KOVA_DECODER_ALL},
        {"svg with text", svg, KOVA_DECODER_ALL},
        {"svgz", fixtures::gzipOf(svg), KOVA_DECODER_ALL},
        {"gif", fixtures::gifOf({picture}), KOVA_DECODER_ALL},
        {"bmp", fixtures::qtWrites(picture, "bmp"), KOVA_DECODER_ALL},
        {"tiff", fixtures::qtWrites(picture, "tiff"), KOVA_DECODER_ALL},
        {"tga", fixtures::tgaOf(picture), KOVA_DECODER_ALL},
        {"ico", fixtures::qtWrites(picture.scaled(64, 64), "ico"), KOVA_DECODER_ALL},
        {"jpeg after them", fixtures::jpegOf(picture), KOVA_DECODER_ALL},
    };
    toolkit::HelperDecoder helper(KOVA_DECODER, KOVA_DECODER_ALL);
    const std::vector<QSize> boxes{QSize(60, 60), QSize(), QSize(60, 60)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file(dir, c.name, c.bytes);
        const decoder::Decoded here = decoder::decode(file.fd(), boxes);
        const auto there = helper.decode(file.fd(), screens(boxes));
        ASSERT_TRUE(there.has_value());
        EXPECT_EQ(there->fullSize, here.fullSize);
        ASSERT_EQ(there->images.size(), boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(there->images[i].convertToFormat(here.images[i].format()), here.images[i])
                << "box " << i;
            const std::string mapping = mappingOf(there->images[i].constBits());
            EXPECT_NE(mapping.find("r--s"), std::string::npos) << mapping;
            EXPECT_NE(mapping.find("/memfd:kova-picture"), std::string::npos) << mapping;
        }
        EXPECT_EQ(there->images[0].constBits(), there->images[2].constBits())
            << "one image for boxes of one size";
        EXPECT_EQ(programOf(helper.helperPid()), c.helper);
    }
}

// The light helper on its own, as the saver sees it answer: what it
// decodes, what it leaves to the full helper, and what is no picture for
// either; and it maps neither Qt nor libheif. One box's image is drawn
// straight into its slot as the rows come, at the picture's own size or
// averaged down, through a window that its rows straddle; several boxes'
// images too, each averaged from the rows into its slot (a WebP's, and a
// turned picture's, are copied in). A WebP file is read a piece at a time, and the
// rows drawn are let go of as they come: its rows end on a page's end, or
// across one, and one cut short is no picture, whatever was drawn of it.
TEST_F(Helper, TheLightHelperDecodesJpegPngAndWebpAndLeavesEveryOtherFormatToTheFullOne) {
    using Outcome = platform::DecoderProcess::Outcome;
    const QImage picture = fixtures::quadrants({120, 80});
    fixtures::PngKind interlaced;
    interlaced.interlaced = true;
    const QByteArray largeWebp = fixtures::webpOf(noisy({1201, 900}, false), false);
    const QByteArray translucentWebp = fixtures::webpOf(noisy({1024, 600}, true), false);
    const struct Case {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
    } cases[] = {
        {"jpeg", fixtures::withExif(fixtures::jpegOf(picture), 8), Outcome::Picture},
        {"jpeg of megabytes", fixtures::jpegOf(fixtures::quadrants({1201, 900})), Outcome::Picture},
        {"png", fixtures::pngOf(picture, interlaced), Outcome::Picture},
        {"png of megabytes", fixtures::pngOf(fixtures::quadrants({1201, 900}), {}),
         Outcome::Picture},
        {"png with transparency",
         fixtures::pngOf(fixtures::quadrants({120, 80}, {Qt::transparent, QColor(255, 0, 0, 128),
                                                         Qt::blue, Qt::white}),
                         {}),
         Outcome::Picture},
        {"webp", fixtures::webpOf(picture, false, 6), Outcome::Picture},
        {"webp of megabytes", largeWebp, Outcome::Picture},
        {"webp with transparency, a page a row", translucentWebp, Outcome::Picture},
        {"webp lossless with transparency",
         fixtures::webpOf(fixtures::quadrants({120, 80}, {Qt::transparent, QColor(255, 0, 0, 128),
                                                          Qt::blue, Qt::white}),
                          true),
         Outcome::Picture},
        {"webp cut short", largeWebp.left(largeWebp.size() * 2 / 3), Outcome::NotAPicture},
        {"webp with transparency cut short", translucentWebp.left(translucentWebp.size() * 2 / 3),
         Outcome::NotAPicture},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'/>",
         Outcome::NotDecodedHere},
        {"heic", fixtures::heifOf(picture, false), Outcome::NotDecodedHere},
        {"gif", fixtures::gifOf({picture}), Outcome::NotDecodedHere},
        {"animated webp", fixtures::animatedWebpOf({picture, picture.mirrored(true, false)}),
         Outcome::NotDecodedHere},
        {"tga", fixtures::tgaOf(picture), Outcome::NotDecodedHere},
        {"text", "not a picture", Outcome::NotAPicture},
        {"damaged jpeg", QByteArray("\xff\xd8\xff\xe0 nothing else"), Outcome::NotAPicture},
    };
    auto light = platform::DecoderProcess::start(KOVA_DECODER, {});
    ASSERT_TRUE(light);
    const auto answer = [&] {
        platform::DecoderProcess::Answer got;
        pollfd readable{light->socket(), POLLIN, 0};
        while (got.outcome == Outcome::Waiting || got.outcome == Outcome::Ready) {
            if (poll(&readable, 1, 20000) != 1) break;
            got = light->receive();
        }
        return got;
    };
    const std::vector<QSize> boxSets[] = {
        {QSize()}, {QSize(50, 50)}, {QSize(60, 60), QSize()}, {QSize(100, 100), QSize(50, 50)}};
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        const File file(dir, c.name, c.bytes);
        for (const std::vector<QSize>& boxes : boxSets) {
            SCOPED_TRACE(std::string(c.name) + ", boxes: " + std::to_string(boxes.size()) + " " +
                         std::to_string(boxes[0].width()));
            ASSERT_TRUE(light->send(id++, file.fd(), screens(boxes)));
            const auto got = answer();
            ASSERT_EQ(got.outcome, c.outcome);
            if (c.outcome != Outcome::Picture) continue;
            const decoder::Decoded here = decoder::decode(file.fd(), boxes);
            EXPECT_EQ(got.fullSize, here.fullSize);
            ASSERT_EQ(got.images.size(), boxes.size());
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_EQ(got.images[i].format(), here.images[i].format());
                EXPECT_EQ(got.images[i], here.images[i]);
            }
        }
    }
    const std::string maps = procText(light->pid(), "maps");
    for (const char* library : {"libQt6", "libheif", "libde265", "libx265", "libicu"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
    }
    EXPECT_TRUE(light->filtered());
}

// The peak resident memory of `pid`, in KiB.
long peakKiB(pid_t pid) {
    const std::string status = procText(pid, "status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Monitors of two sizes: each box's image is a single area average of the
// picture, drawn into its slot as the rows come, so the light helper holds
// neither image.
TEST_F(Helper, EachMonitorsImageIsDrawnStraightIntoItsSlotAsOneAverageOfThePicture) {
    using Outcome = platform::DecoderProcess::Outcome;
    const QImage full = noisy({1600, 1200}, false).convertToFormat(QImage::Format_RGB32);
    const File file(dir, "two.png", fixtures::qtWrites(full, "png"));
    const std::vector<platform::FitScreen> monitors{{1280, 1024, 15, 1}, {800, 600, 15, 1}};
    auto light = platform::DecoderProcess::start(KOVA_DECODER, {});
    ASSERT_TRUE(light);
    platform::DecoderProcess::Answer got;
    pollfd readable{light->socket(), POLLIN, 0};
    long before = -1;
    while (got.outcome == Outcome::Waiting || got.outcome == Outcome::Ready) {
        ASSERT_EQ(poll(&readable, 1, 20000), 1);
        got = light->receive();
        if (got.outcome == Outcome::Ready) {
            before = peakKiB(light->pid());
            ASSERT_TRUE(light->send(1, file.fd(), monitors));
        }
    }
    const long after = peakKiB(light->pid());
    ASSERT_GT(before, 0);
    ASSERT_EQ(got.outcome, Outcome::Picture);
    ASSERT_EQ(got.images.size(), 2u);
    const QSize sizes[] = {{1280, 960}, {800, 600}};
    long imageKiB = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(got.images[i].size(), sizes[i]);
        const QImage one = decoder::toQt(decoder::areaAveraged(
            decoder::fromQt(full), decoder::Size{sizes[i].width(), sizes[i].height()}));
        EXPECT_EQ(got.images[i], one) << "image " << i;
        imageKiB += sizes[i].width() * sizes[i].height() * 4 / 1024;
    }
    // The helper's peak grew by its windows into the slots at most, a
    // quarter of a megabyte each, not by the images.
    const long grew = after - before;
    EXPECT_LT(grew, imageKiB / 4) << "KiB, for images of " << imageKiB << " KiB";
}

// With a fake light helper that leaves every file to the other: the file
// and the one read ahead behind it go to the full helper, which stays; with
// no full helper to go to, the file is no picture and the helper stays.
TEST_F(Helper, AFileTheLightHelperLeavesGoesToTheFullOneWhichTakesEveryFileFromThen) {
    const File png(dir, "a.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    const std::string notMine = dir.path().toStdString() + "/rogue-not-mine";
    const std::string fair = dir.path().toStdString() + "/rogue-fair";
    std::filesystem::create_symlink(ROGUE_DECODER, notMine);
    std::filesystem::create_symlink(ROGUE_DECODER, fair);
    const struct Case {
        const char* name;
        std::string full;
        bool shown;
        std::string runs;
    } cases[] = {{"switched", fair, true, fair}, {"one helper only", "", false, notMine}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto helper = c.full.empty() ? std::make_unique<toolkit::HelperDecoder>(notMine)
                                     : std::make_unique<toolkit::HelperDecoder>(notMine, c.full);
        helper->warmUp();
        for (int i = 0; i < 1000 && !helper->helperReady(); ++i) runFor(10ms);
        const pid_t first = helper->helperPid();
        ASSERT_GT(first, 0);
        auto shown = helper->start(png.fd(), screens({QSize(40, 30)}));
        auto readAhead = helper->start(png.fd(), screens({QSize(20, 20)}));
        const auto picture = shown->wait();
        EXPECT_EQ(picture.has_value(), c.shown);
        EXPECT_TRUE(shown->judged());
        EXPECT_EQ(readAhead->wait().has_value(), c.shown);
        if (c.shown) {
            // The full helper's grey, which the light one never sends.
            EXPECT_EQ(picture->images[0].pixel(0, 0) & 0xffffffu, 0x808080u);
        }
        const pid_t now = helper->helperPid();
        EXPECT_EQ(programOf(now), c.runs);
        EXPECT_EQ(running(first), !c.shown) << "the light helper outlived the switch";
        EXPECT_EQ(helper->deaths(), 0);
        EXPECT_EQ(helper->decode(png.fd(), screens({QSize(10, 10)})).has_value(), c.shown);
        EXPECT_EQ(helper->helperPid(), now) << "no switching back";
    }
}

TEST_F(Helper, AFileThatIsNoPictureIsJudgedSoAndTheHelperGoesOn) {
    toolkit::HelperDecoder helper(KOVA_DECODER);
    const File text(dir, "notes.txt", "not a picture");
    const File png(dir, "a.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    auto pending = helper.start(text.fd(), screens({QSize(10, 10)}));
    EXPECT_FALSE(pending->wait().has_value());
    EXPECT_TRUE(pending->judged());
    const pid_t pid = helper.helperPid();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(helper.decode(png.fd(), screens({QSize(10, 10)})).has_value());
    EXPECT_EQ(helper.helperPid(), pid);
}

// What the helper has answered already is handed on by deliverReady(), from
// the call itself: the saver's start paints its first picture so, before
// the event loop's first turn.
TEST_F(Helper, AnAnswerInAlreadyIsHandedOnFromDeliverReadyItself) {
    toolkit::HelperDecoder helper(KOVA_DECODER);
    helper.warmUp();
    const File png(dir, "a.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    auto pending = helper.start(png.fd(), screens({QSize(40, 30)}));
    bool told = false;
    pending->whenReady([&] { told = true; });
    // No turn of the event loop from here on: deliverReady alone tells.
    for (int i = 0; i < 1000 && !told; ++i) {
        std::this_thread::sleep_for(10ms);
        helper.deliverReady();
    }
    EXPECT_TRUE(told);
    ASSERT_TRUE(pending->ready());
    const auto picture = pending->wait();
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->fullSize, QSize(40, 30));
}

TEST_F(Helper, AHelperKilledOrStuckCostsItsFileOnlyAndAFreshOneTakesTheNext) {
    const struct Case {
        const char* name;
        int signal;  // sent to the helper mid-decode; 0 to let it run out of time
    } cases[] = {{"killed", SIGKILL}, {"crashed", SIGSEGV}, {"stopped", SIGSTOP}, {"slow", 0}};
    const File slow(dir, "slow.png", slowPicture());
    const File next(dir, "next.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    // Slower than any time limit on any machine: a stand-in that waits over
    // a GIF without end.
    const File waitedFor(dir, "waited-for.gif", fixtures::gifOf({fixtures::quadrants({40, 30})}));
    const std::string waits = dir.path().toStdString() + "/rogue-waits";
    std::filesystem::create_symlink(ROGUE_DECODER, waits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stopped helper and a slow one are ended by the time limit; one
        // that ends is seen to at once, long before its time is up.
        const bool ends = c.signal == SIGKILL || c.signal == SIGSEGV;
        const bool waiting = c.signal == 0;
        toolkit::HelperDecoder helper(waiting ? waits : KOVA_DECODER, ends ? 60s : 300ms);
        helper.warmUp();
        auto pending =
            helper.start(waiting ? waitedFor.fd() : slow.fd(), screens({QSize(800, 600)}));
        for (int i = 0; i < 1000 && !helper.helperReady(); ++i) runFor(10ms);
        ASSERT_TRUE(helper.helperReady());
        // Well into the file.
        runFor(100ms);
        const pid_t first = helper.helperPid();
        ASSERT_GT(first, 0);
        if (c.signal != 0) kill(first, c.signal);
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(pending->wait().has_value());
        EXPECT_TRUE(pending->judged()) << "the file is no picture";
        if (ends) {
            EXPECT_LT(waited.elapsed(), 30000) << "seen only at the time limit";
        }
        const auto shown = helper.decode(next.fd(), screens({QSize(40, 30)}));
        EXPECT_TRUE(shown.has_value());
        EXPECT_NE(helper.helperPid(), first);
        EXPECT_EQ(helper.deaths(), 0) << "the fresh helper answered";
    }
}

TEST_F(Helper, HelpersThatKeepDyingAreStartedAgainLaterAndNoWaitOutlastsThat) {
    EXPECT_EQ(toolkit::HelperDecoder::restartDelay(1), 0ms);
    EXPECT_EQ(toolkit::HelperDecoder::restartDelay(2), 250ms);
    EXPECT_EQ(toolkit::HelperDecoder::restartDelay(3), 500ms);
    EXPECT_EQ(toolkit::HelperDecoder::restartDelay(7), 8000ms);
    EXPECT_EQ(toolkit::HelperDecoder::restartDelay(40), 30000ms);

    const File png(dir, "a.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    for (const char* program : {"/bin/true", "/nonexistent/kova-decoder"}) {
        SCOPED_TRACE(program);
        toolkit::HelperDecoder helper(program);
        auto pending = helper.start(png.fd(), screens({QSize(10, 10)}));
        EXPECT_FALSE(pending->wait().has_value());
        EXPECT_FALSE(pending->judged()) << "no helper looked at the file";
        const int deaths = helper.deaths();
        EXPECT_GE(deaths, 2);
        // While the restart waits, a file waited for is answered without one.
        auto again = helper.start(png.fd(), screens({QSize(10, 10)}));
        EXPECT_FALSE(again->wait().has_value());
        EXPECT_FALSE(again->judged());
        EXPECT_EQ(helper.deaths(), deaths) << "no helper started meanwhile";
    }
    EXPECT_EQ(toolkit::HelperDecoder::timeLimitFromEnvironment(),
              toolkit::HelperDecoder::DefaultTimeLimit);
}

TEST_F(Helper, WhenAPictureWasTakenComesBackFromTheHelperAndOnlyAsADate) {
    const QImage picture = fixtures::quadrants({120, 80});
    const std::string date = "2019:06:21 14:03:05";
    const File jpeg(dir, "a.jpg",
                    fixtures::withExifBlock(fixtures::jpegOf(picture), fixtures::exifTaken(date)));
    const File plain(dir, "b.jpg", fixtures::jpegOf(picture));
    const File heic(dir, "c.heic", fixtures::heifOf(picture, false));
    toolkit::HelperDecoder helper(KOVA_DECODER, KOVA_DECODER_ALL);
    const struct Case {
        const char* helper;
        const File& file;
        std::string taken;
    } cases[] = {
        {KOVA_DECODER, jpeg, date},
        {KOVA_DECODER, plain, ""},
        {nullptr, heic, ""},
        {"rogue-leap-date", plain, "2020:02:29 23:59:60"},
        {"rogue-garbled-date", plain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helper ? c.helper : "the full helper");
        std::optional<toolkit::DecodedPicture> decoded;
        if (c.helper == nullptr || std::string(c.helper).starts_with("/")) {
            decoded = helper.decode(c.file.fd(), screens({QSize(60, 40)}));
        } else {
            const std::string link = dir.path().toStdString() + "/" + c.helper;
            std::filesystem::create_symlink(ROGUE_DECODER, link);
            decoded = toolkit::HelperDecoder(link).decode(c.file.fd(), screens({QSize(60, 40)}));
        }
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->taken, c.taken);
    }
}

TEST_F(Helper, NoAnswerThatBreaksTheRulesIsTakenOrHurtsTheCaller) {
    const File png(dir, "a.png", fixtures::pngOf(fixtures::quadrants({40, 30}), {}));
    const struct Case {
        const char* mode;
        bool taken;
    } cases[] = {{"fair", true},       {"shrinks", true},         {"keeps-mapping", false},
                 {"too-large", false}, {"bad-format", false},     {"wrong-id", false},
                 {"short", false},     {"with-descriptor", false}};
    const int descriptorsBefore = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string link = dir.path().toStdString() + "/rogue-" + c.mode;
        std::filesystem::create_symlink(ROGUE_DECODER, link);
        toolkit::HelperDecoder helper(link);
        const auto decoded = helper.decode(png.fd(), screens({QSize(40, 30), QSize(20, 20)}));
        ASSERT_EQ(decoded.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(helper.deaths(), 1) << "a helper that breaks the rules is given up";
            continue;
        }
        // Every pixel can be read: no mapping lost its pages.
        for (const QImage& image : decoded->images) {
            EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1) & 0xffffffu, 0x808080u);
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "nothing of theirs is kept open";
}

}  // namespace
