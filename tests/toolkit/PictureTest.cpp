/*
 * Loads pictures through the toolkit with fake decoders and checks what reaches the decoder, which
 * error comes back, when an earlier decode is used again and when a read ahead begins. The file's
 * path goes in, the toolkit opens it and hands the descriptor and the boxes to the decoder, and
 * one image for each box comes back. The decoder, the twips per pixel and the scheduler are set
 * through free functions and outlast a test, so they must be put back after it. Near the end the
 * in-process decoder reads real pictures.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Error.h"
#include "ManualClock.h"
#include "PictureFiles.h"
#include "decoder/InProcessDecoder.h"
#include "toolkit/App.h"
#include "toolkit/Picture.h"
#include "toolkit/PictureDecoder.h"

namespace {

// Boxes of so many pixels.
std::vector<platform::FitScreen> screens(const std::vector<QSize>& boxes) {
    // A default QSize() asks for the picture's own size: the box made of it does not fit(), and
    // the fake decoder then answers with 96 x 48.
    std::vector<platform::FitScreen> fits;
    for (const QSize box : boxes) fits.push_back(toolkit::fitWithin(box));
    return fits;
}

// Records what it is handed and answers as it is told.
class FakeDecoder : public toolkit::PictureDecoder {
  public:
    // TooFew and NullImage break the rule of one usable image for each box; the loader has to
    // notice that itself.
    enum class Answer { Images, None, Throw, TooFew, NullImage };

    std::optional<toolkit::DecodedPicture> decode(
        int fd, const std::vector<platform::FitScreen>& asked) override {
        ++calls;
        // Only the number is kept, to see after the load that it was closed.
        handed = fd;
        boxes = asked;
        // Without this flag a program started during the decode would inherit the open file.
        closeOnExec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
        readOnly = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
        char buffer[64];
        // Read from where the descriptor stands, so the content is right only if nobody has read
        // from it before. A failed read gives -1 and counts as no content.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        content.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        toolkit::DecodedPicture picture{{96, 48}, {}};
        for (const platform::FitScreen& box : asked) {
            // The image takes the box's exact size, without keeping the 2:1 shape of 96 x 48, so a
            // test can tell by its size which box an image was made for.
            QImage image(box.fits() ? QSize(box.width, box.height) : QSize(96, 48),
                         QImage::Format_RGB32);
            image.fill(Qt::red);
            picture.images.push_back(image);
        }
        switch (answer) {
            case Answer::Images:
                return picture;
            case Answer::None:
                return std::nullopt;
            case Answer::Throw:
                throw std::runtime_error("broken");
            case Answer::TooFew:
                // Needs at least one box, as does back() below; the tests that set these answers
                // ask for one.
                picture.images.pop_back();
                return picture;
            case Answer::NullImage:
                picture.images.back() = QImage();
                return picture;
        }
        return std::nullopt;
    }

    // Decodes at once, as the default does, and counts the decodes started
    // and not yet dropped.
    std::unique_ptr<toolkit::PendingPicture> start(
        int fd, const std::vector<platform::FitScreen>& asked) override {
        // The decode runs before Started is made, so an answer that throws leaves start() itself
        // and is never counted as held.
        return std::make_unique<Started>(*this, decode(fd, asked));
    }
    class Started : public toolkit::PendingPicture {
      public:
        Started(FakeDecoder& owner, std::optional<toolkit::DecodedPicture> picture)
            : owner_(owner), picture_(std::move(picture)) {
            // Counts itself in and raises the high mark in one step: mostHeld is the largest
            // number alive at once, also after some are gone.
            owner_.mostHeld = std::max(owner_.mostHeld, ++owner_.held);
        }
        ~Started() override { --owner_.held; }
        bool ready() const override { return true; }
        // Moves the picture out, so one call gets it.
        std::optional<toolkit::DecodedPicture> wait() override { return std::move(picture_); }
        // Asked of the decoder at the time of the call, so a test's change of `judged` also
        // reaches decodes started before it.
        bool judged() const override { return owner_.judged; }

      private:
        FakeDecoder& owner_;
        std::optional<toolkit::DecodedPicture> picture_;
    };

    Answer answer = Answer::Images;
    // What an empty answer says: that the file is no picture, or that no
    // decoder could look at it.
    bool judged = true;
    int held = 0, mostHeld = 0;
    int calls = 0;
    int handed = -1;
    std::vector<platform::FitScreen> boxes;
    bool closeOnExec = false, readOnly = false;
    std::string content;
};

class PictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 15 twips per pixel are 96 pixels per inch (1440 / 15), so sizes in twips and himetric do
        // not depend on the screen.
        toolkit::setTwipsPerPixel(15);
        toolkit::setPictureDecoder(&fake);
    }
    void TearDown() override {
        toolkit::setTwipsPerPixel(0);
        // The fake is part of the fixture and goes with it; a pointer left behind would reach into
        // the next test.
        toolkit::setPictureDecoder(nullptr);
    }
    std::string save(const std::string& name, const QByteArray& bytes) {
        const std::string path = dir.path().toStdString() + "/" + name;
        fixtures::writeFile(path, bytes);
        return path;
    }
    // Gives 0 for a picture that loads. It asks for a single box of 10 x 10, so a picture read
    // ahead for that box can be taken here, and one for another box cannot. An exception of
    // another type passes through and fails the test.
    std::uint32_t errorOf(const std::string& path) {
        try {
            toolkit::LoadPicture(path, screens({QSize(10, 10)}));
        } catch (const platform::Error& e) {
            return e.number();
        }
        return 0;
    }
    FakeDecoder fake;
    QTemporaryDir dir;
};

TEST_F(PictureTest, TheOpenFileGoesToTheDecoderWithTheBoxesAndEachBoxKeepsItsImage) {
    const std::string path = save("a.pic", "the bytes");
    const auto picture = toolkit::LoadPicture(path, screens({QSize(40, 20), QSize(), QSize(8, 4)}));
    EXPECT_EQ(fake.content, "the bytes");
    EXPECT_TRUE(fake.closeOnExec && fake.readOnly);
    EXPECT_EQ(fake.boxes, screens({QSize(40, 20), QSize(), QSize(8, 4)}));
    errno = 0;
    // fcntl fails on a number that is not open. That holds as long as nothing has opened another
    // file under the same number since.
    EXPECT_EQ(fcntl(fake.handed, F_GETFD), -1) << "closed after the decode";
    ASSERT_EQ(picture.images().size(), 3u);
    // pixels() is the image of the first box; the others are reached by their place in the list of
    // boxes.
    EXPECT_EQ(picture.pixels().size(), QSize(40, 20));
    EXPECT_EQ(picture.images()[2].size(), QSize(8, 4));
    EXPECT_EQ(picture.fullSize(), QSize(96, 48));
    // 96 pixels at 15 twips are 1440 twips, one inch, or 2540 hundredths of a millimetre. The
    // height of 48 pixels is half of that. The full size counts here, not the 40 x 20 image.
    EXPECT_EQ(picture.Width(), 2540);
    EXPECT_EQ(picture.Height(), 1270);
    EXPECT_FLOAT_EQ(toolkit::ScaleX(2540, toolkit::vbHimetric, toolkit::vbTwips), 1440);

    // One box, or none for the picture's own size.
    EXPECT_EQ(toolkit::LoadPicture(path, QSize(5, 5)).images().size(), 1u);
    // These boxes were not asked for before, so the decoder is called again and records them.
    EXPECT_EQ(fake.boxes, screens({QSize(5, 5)}));
    EXPECT_EQ(toolkit::LoadPicture(path).pixels().size(), QSize(96, 48));
    EXPECT_EQ(fake.boxes, screens({QSize()}));
}

TEST_F(PictureTest, FailuresTellAMissingDirectoryFromOtherFaults) {
    const std::string picture = save("p.pic", "bytes");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // A FIFO nobody writes to: reading it, or opening it blocking, would
    // hold the show for ever.
    const std::string fifo = dir.path().toStdString() + "/fifo.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // `decoded` is false throughout: whatever is not a regular file has to be refused before the
    // decoder sees it. /dev/zero would otherwise deliver bytes without end.
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t error;
        bool decoded;
    } cases[] = {
        {"missing file", dir.path().toStdString() + "/missing.jpg", platform::err::FileNotFound,
         false},
        {"missing directory", dir.path().toStdString() + "/gone/x.jpg", platform::err::PathNotFound,
         false},
        {"a directory", dir.path().toStdString() + "/sub", platform::err::InvalidPicture, false},
        {"a FIFO", fifo, platform::err::InvalidPicture, false},
        {"/dev/zero", "/dev/zero", platform::err::InvalidPicture, false},
    };
    for (const auto& c : cases) {
        fake.calls = 0;
        EXPECT_EQ(errorOf(c.path), c.error) << c.name;
        EXPECT_EQ(fake.calls > 0, c.decoded) << c.name;
    }
    using Answer = FakeDecoder::Answer;
    // The four wrong answers give the same error. For Throw the std::runtime_error must have been
    // turned into a platform::Error, as errorOf catches nothing else.
    for (const Answer answer : {Answer::None, Answer::Throw, Answer::TooFew, Answer::NullImage}) {
        fake.answer = answer;
        EXPECT_EQ(errorOf(picture), platform::err::InvalidPicture) << static_cast<int>(answer);
    }
    toolkit::setPictureDecoder(nullptr);
    EXPECT_EQ(errorOf(picture), platform::err::InvalidPicture) << "no decoder";
    // A picture that was never loaded has no width to give, and says so by throwing.
    EXPECT_THROW(toolkit::Picture().Width(), platform::Error);
}

// Sets the file's modification time `seconds` from now: a file written again
// within the same tick of the file system's clock keeps its times.
void touch(const std::string& path, int seconds) {
    // The first entry is the access time, the second the modification time. Both are set, in the
    // future for positive `seconds`, so they differ from the present ones even on a clock with
    // coarse ticks.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    // A failed assertion here ends this helper, not the test that called it, but the failure is
    // still recorded.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(PictureTest, WhatIsReadAheadIsTakenOnlyWhileTheFileIsAsItWasRead) {
    // `decodes` includes the one read ahead. So 1 means that it was taken, or that the file could
    // not be opened at all, and 2 that the file was decoded afresh. "touched" shows that new times
    // are enough for that, even with the same bytes.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& path)> meanwhile;
        int decodes;
        std::uint32_t error;
        // What the picture loaded was decoded from.
        const char* content;
    } cases[] = {
        {"unchanged", [](auto&, auto&) {}, 1, 0, "first"},
        {"written again, as long as before",
         [](auto&, auto& path) {
             // Five bytes like "first", so the size cannot give the change away.
             fixtures::writeFile(path, "again");
             touch(path, 5);
         },
         2, 0, "again"},
        {"touched", [](auto&, auto& path) { touch(path, 5); }, 2, 0, "first"},
        {"replaced by another file",
         [](auto& folder, auto& path) {
             // Again five bytes, and perhaps with the same times, but the rename puts another file
             // in the old one's place.
             fixtures::writeFile(folder + "/other", "other");
             ASSERT_EQ(std::rename((folder + "/other").c_str(), path.c_str()), 0);
         },
         2, 0, "other"},
        {"removed", [](auto&, auto& path) { std::remove(path.c_str()); }, 1,
         platform::err::FileNotFound, "first"},
        {"its directory gone",
         [](auto& folder, auto&) { QDir(QString::fromStdString(folder)).removeRecursively(); }, 1,
         platform::err::PathNotFound, "first"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit::setPictureDecoder(&fake);
        fake.calls = 0;
        // A folder of its own for each case, so nothing kept from an earlier case matches the
        // path, and the case that removes its folder harms no other.
        const std::string sub = dir.path().toStdString() + "/" + std::to_string(++n);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        const std::string path = sub + "/p.pic";
        fixtures::writeFile(path, "first");
        toolkit::ReadAhead(path, screens({QSize(10, 10)}));
        EXPECT_EQ(fake.calls, 1) << "read ahead";
        c.meanwhile(sub, path);
        // Asks for the same 10 x 10 box as the read ahead; for another box a new decode would be
        // needed in any case.
        EXPECT_EQ(errorOf(path), c.error);
        EXPECT_EQ(fake.calls, c.decodes);
        // When the file or its folder is gone the decoder is not called again, so this is still
        // what the read ahead saw.
        EXPECT_EQ(fake.content, c.content);
    }
}

TEST_F(PictureTest, APictureIsDecodedOnceHoweverOftenItIsLoadedOrReadAhead) {
    const std::string a = save("a.pic", "a"), b = save("b.pic", "b"), c = save("c.pic", "c");
    toolkit::LoadPicture(a, screens({QSize(10, 10)}));
    toolkit::LoadPicture(a, screens({QSize(10, 10)}));
    toolkit::ReadAhead(a, screens({QSize(10, 10)}));
    EXPECT_EQ(fake.calls, 1) << "the picture loaded last, unchanged";
    toolkit::LoadPicture(a, screens({QSize(20, 20)}));
    EXPECT_EQ(fake.calls, 2) << "for other boxes";
    // The 20 x 20 load in between has not pushed out the 10 x 10 picture.
    toolkit::LoadPicture(a, screens({QSize(10, 10)}));
    EXPECT_EQ(fake.calls, 2) << "the picture loaded last for each set of boxes";

    toolkit::ReadAhead(b, screens({QSize(10, 10)}));
    toolkit::ReadAhead(b, screens({QSize(10, 10)}));
    EXPECT_EQ(fake.calls, 3) << "read ahead once";
    toolkit::ReadAhead(c, screens({QSize(10, 10)}));
    // b's decode is gone once c is read ahead. mostHeld, still 1, tells that it went before c's
    // was started, so the two were never held together.
    EXPECT_EQ(fake.held, 1) << "one call, one picture ahead";
    EXPECT_EQ(fake.mostHeld, 1);
    toolkit::LoadPicture(b, screens({QSize(10, 10)}));
    // Three decodes so far, the fourth for c, and the fifth for b, which has to be read again.
    EXPECT_EQ(fake.calls, 5) << "b was dropped when c was read ahead";
    EXPECT_EQ(fake.content, "b");

    // A picture for each monitor, each read ahead for its own box; what the
    // call before read ahead (c for 10 x 10) goes.
    toolkit::ReadAhead({{a, screens({QSize(30, 30)})}, {c, screens({QSize(40, 40)})}});
    // The decodes for a and c in the new boxes, the sixth and seventh. The older one of c for 10 x
    // 10 is no longer held.
    EXPECT_EQ(fake.held, 2);
    EXPECT_EQ(fake.calls, 7);
    // Taken in the reverse of the order they were read ahead, so they are found by path and boxes
    // and not by their turn.
    EXPECT_EQ(toolkit::LoadPicture(c, screens({QSize(40, 40)})).imageSize(0), QSize(40, 40));
    EXPECT_EQ(toolkit::LoadPicture(a, screens({QSize(30, 30)})).imageSize(0), QSize(30, 30));
    EXPECT_EQ(fake.calls, 7) << "each taken as it was read ahead";
    // A picture that is taken gives up its pending decode.
    EXPECT_EQ(fake.held, 0);
}

TEST_F(PictureTest, AReadAheadNoDecoderLookedAtIsAskedAgainAndOneThatFoundNoPictureIsNot) {
    const std::string path = save("a.pic", "a");
    fake.answer = FakeDecoder::Answer::None;
    toolkit::ReadAhead(path, screens({QSize(10, 10)}));
    EXPECT_EQ(errorOf(path), platform::err::InvalidPicture);
    // With `judged` true, no picture is a finding about the file itself. The load passes it on as
    // the error and does not ask again.
    EXPECT_EQ(fake.calls, 1) << "the answer read ahead is the file's";

    fake.judged = false;
    toolkit::ReadAhead(path, screens({QSize(10, 10)}));
    // Changed after the read ahead, which got None. The load can succeed only through a decode of
    // its own.
    fake.answer = FakeDecoder::Answer::Images;
    EXPECT_EQ(errorOf(path), 0u);
    // One from the part above, one for the second read ahead and one for the load.
    EXPECT_EQ(fake.calls, 3) << "no decoder looked at it ahead";
}

// Decodes that end when the test says, and tell whoever waits.
class LaterDecoder : public toolkit::PictureDecoder {
  public:
    std::optional<toolkit::DecodedPicture> decode(
        int, const std::vector<platform::FitScreen>&) override {
        // Decodes of this class are made by start(); a direct call has no picture to give.
        return std::nullopt;
    }
    std::unique_ptr<toolkit::PendingPicture> start(
        int, const std::vector<platform::FitScreen>& boxes) override {
        auto pending = std::make_unique<Later>(*this);
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The picture is there from the beginning, and only `done` holds it back. Whatever the
        // boxes ask for, each gets a 10 x 10 image.
        pending->picture =
            toolkit::DecodedPicture{{40, 40}, std::vector<QImage>(boxes.size(), image)};
        return pending;
    }
    // Ends the decode started last, as the event loop would tell it.
    void finish() {
        // The decode started last may have been dropped already; then there is nobody to tell.
        if (last == nullptr) return;
        last->done = true;
        // `done` is set first, so a callback that asks ready() hears true. The callback is taken
        // out before it is called: it runs once, and it may destroy the pending decode without
        // pulling the function away from under itself.
        if (auto told = std::exchange(last->told, nullptr)) told();
    }

    struct Later : toolkit::PendingPicture {
        // Makes itself the one finish() ends; an earlier decode still alive is then out of its
        // reach.
        explicit Later(LaterDecoder& decoder) : owner(decoder) { owner.last = this; }
        ~Later() override {
            // Clears the pointer only if it is still its own, since a newer decode may have taken
            // the place.
            if (owner.last == this) owner.last = nullptr;
        }
        bool ready() const override { return done; }
        void whenReady(std::function<void()> ready) override { told = std::move(ready); }
        std::optional<toolkit::DecodedPicture> wait() override { return std::move(picture); }
        // Must outlive the pending decode, whose destructor writes to it.
        LaterDecoder& owner;
        bool done = false;
        std::function<void()> told;
        std::optional<toolkit::DecodedPicture> picture;
    };
    Later* last = nullptr;
};

// Decodes at once, but says each decode became ready `tookMs` after it
// began, as a decoder elsewhere that took that long would.
class TimedDecoder : public toolkit::PictureDecoder {
  public:
    std::optional<toolkit::DecodedPicture> decode(
        int, const std::vector<platform::FitScreen>& boxes) override {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        return toolkit::DecodedPicture{{40, 40}, std::vector<QImage>(boxes.size(), image)};
    }
    std::unique_ptr<toolkit::PendingPicture> start(
        int fd, const std::vector<platform::FitScreen>& boxes) override {
        ++started;
        // The stamp lies tookMs in the future, so a decode seems to have taken that long although
        // no time is spent waiting.
        return std::make_unique<Timed>(decode(fd, boxes), std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(tookMs));
    }
    struct Timed : toolkit::PendingPicture {
        Timed(std::optional<toolkit::DecodedPicture> p, std::chrono::steady_clock::time_point at)
            : picture(std::move(p)), readyTime(at) {}
        // True at once, before the time in readyAt(), so a load takes the picture without delay.
        bool ready() const override { return true; }
        std::optional<toolkit::DecodedPicture> wait() override { return std::move(picture); }
        std::optional<std::chrono::steady_clock::time_point> readyAt() const override {
            return readyTime;
        }
        std::optional<toolkit::DecodedPicture> picture;
        std::chrono::steady_clock::time_point readyTime;
    };
    int tookMs = 100;
    int started = 0;
};

// A picture wanted at a tick is read a margin before it: three times the
// time the last reads took and 150 ms, longer for a larger file than those,
// at once before any read was timed; never a whole interval ahead.
TEST_F(PictureTest, AReadForATickBeginsAMarginBeforeItThatALargerFileLengthens) {
    TimedDecoder timed;
    toolkit::setPictureDecoder(&timed);
    // Time for the scheduler moves only by advance(), so the start of a read can be pinned to the
    // millisecond.
    toolkit::ManualClock clock;
    toolkit::setScheduler(&clock);
    const auto boxes = screens({QSize(10, 10)});
    // 100 KiB at the decoder's 100 ms make 1 ms for each KiB, the rate the expectations below
    // build on.
    const std::string first = save("1.jpg", QByteArray(100 << 10, 'a'));
    const std::string second = save("2.jpg", QByteArray(100 << 10, 'b'));
    const std::string large = save("3.jpg", QByteArray(1000 << 10, 'c'));

    toolkit::ReadAheadBy({{first, boxes}}, 10000);
    EXPECT_EQ(timed.started, 1) << "nothing timed yet: read at once";
    toolkit::LoadPicture(first, boxes);
    EXPECT_EQ(timed.started, 1) << "what was read ahead is taken";
    const std::uint32_t margin = toolkit::ReadAheadMarginMs(100 << 10);
    // 150 + 3 * 100 = 450 ms is the least, as the stamp is set 100 ms after a moment inside
    // start(). The 30 ms above it allow for 10 ms of real time spent around the decode, three
    // times over.
    EXPECT_GE(margin, 150u + 3 * 100);
    EXPECT_LE(margin, 150u + 3 * 100 + 30);
    toolkit::ReadAheadBy({{second, boxes}}, 10000);
    // With a margin of 450 the read is due at 9550: nothing may have started at 9549, and one step
    // more must start it.
    clock.advance(10000 - margin - 1);
    EXPECT_EQ(timed.started, 1) << "read earlier than the margin";
    clock.advance(1);
    EXPECT_EQ(timed.started, 2) << "not read at the margin";
    toolkit::LoadPicture(second, boxes);

    // Ten times the bytes, ten times the time expected.
    const std::uint32_t longer = toolkit::ReadAheadMarginMs(1000 << 10);
    // For 1000 KiB at the same rate 1000 ms are expected, so the margin is 150 + 3 * 1000 = 3150
    // ms, with ten times the allowance too.
    EXPECT_GE(longer, 150u + 3 * 1000);
    EXPECT_LE(longer, 150u + 3 * 1000 + 300);
    // The 10000 ms count from this call, not from the clock's zero. With a margin of 3150 the read
    // is due 6850 ms from now.
    toolkit::ReadAheadBy({{large, boxes}}, 10000);
    clock.advance(10000 - longer - 1);
    EXPECT_EQ(timed.started, 2);
    clock.advance(1);
    EXPECT_EQ(timed.started, 3);

    // Loaded before its read began, it is not read again.
    toolkit::ReadAheadBy({{first, boxes}}, 10000);
    toolkit::LoadPicture(first, boxes);
    // Counted after the load, which may decode by itself. What must add nothing is the read that
    // was planned for the tick.
    const int loaded = timed.started;
    // Past any margin, so a read still planned would have begun by now.
    clock.advance(10000);
    EXPECT_EQ(timed.started, loaded) << "read again after its load";
    // The clock is local to this test; the toolkit must let go of it before it is destroyed.
    toolkit::setScheduler(nullptr);
}

TEST_F(PictureTest, ALoadIsTakenWhenItsDecodeIsDoneAndNeverWaitedForOrToldOnceDropped) {
    LaterDecoder later;
    toolkit::setPictureDecoder(&later);
    const std::string path = save("a.pic", "a");
    auto load = toolkit::StartLoadingPicture(path, screens({QSize(10, 10)}));
    EXPECT_FALSE(load->ready());
    int told = 0;
    // The callback is set while the decode still runs, so it can be called by nothing but finish()
    // below.
    load->whenReady([&] { ++told; });
    EXPECT_EQ(told, 0) << "told before the decode is done";
    later.finish();
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(load->ready());
    EXPECT_EQ(load->take().pixels().pixelColor(5, 5), QColor(Qt::green));

    // A load dropped before its decode is done is never heard of again.
    fixtures::writeFile(path, "b");
    // Another time on the file keeps the picture just loaded from being used again; otherwise the
    // second load would be ready at once and there would be no decode to drop.
    touch(path, 10);
    auto dropped = toolkit::StartLoadingPicture(path, screens({QSize(10, 10)}));
    ASSERT_FALSE(dropped->ready());
    dropped->whenReady([&] { ++told; });
    // Dropped with its callback still set. If the decode goes with it, finish() finds none; if it
    // were kept, its end must still not reach the callback.
    dropped.reset();
    later.finish();
    EXPECT_EQ(told, 1);
    // A file that cannot be opened fails at once, without a decode.
    auto missing =
        toolkit::StartLoadingPicture(dir.path().toStdString() + "/gone.pic", screens({QSize()}));
    // The failure is kept in the load: starting it does not throw, take() does.
    ASSERT_TRUE(missing->ready());
    EXPECT_THROW(missing->take(), platform::Error);
}

TEST_F(PictureTest, NamesAreBytesAsTheFileSystemHasThem) {
    // Latin-1, not UTF-8: a directory "café" and a file "ÿþ.jpg".
    const std::string latin1Dir = dir.path().toStdString() + "/caf\xe9";
    // Made with the system's own call, which takes the bytes as they are, where a QString would
    // have to decode them first.
    ASSERT_EQ(mkdir(latin1Dir.c_str(), 0700), 0);
    const std::string path = latin1Dir + "/\xff\xfe.jpg";
    fixtures::writeFile(path, "latin-1");
    EXPECT_EQ(toolkit::LoadPicture(path, QSize(10, 10)).pixels().size(), QSize(10, 10));
    EXPECT_EQ(fake.content, "latin-1");
    // QTemporaryDir cannot name them to remove them.
    unlink(path.c_str());
    // After the file, since rmdir removes only an empty directory.
    rmdir(latin1Dir.c_str());
}

TEST_F(PictureTest, TheInProcessDecoderGoesByContentAndDecodesStraightToTheFittedSize) {
    toolkit::setPictureDecoder(decoder::inProcessDecoder());
    const QImage big = fixtures::quadrants({1600, 1200});
    // The names mislead on purpose: photo.png holds a JPEG, drawing.jpg a PNG, and phone has no
    // ending. In a box of 800 x 800, 1600 x 1200 is halved to 800 x 600, while 400 x 300 already
    // fits and keeps its size.
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize full, shown;
    } cases[] = {
        {"photo.png", fixtures::jpegOf(big), {1600, 1200}, {800, 600}},
        {"drawing.jpg", fixtures::pngOf(big, {}), {1600, 1200}, {800, 600}},
        {"phone", fixtures::heifOf(fixtures::quadrants({400, 300}), false), {400, 300}, {400, 300}},
    };
    for (const auto& c : cases) {
        const auto picture = toolkit::LoadPicture(save(c.name, c.bytes), QSize(800, 800));
        EXPECT_EQ(picture.fullSize(), c.full) << c.name;
        EXPECT_EQ(picture.pixels().size(), c.shown) << c.name << ": never enlarged";
        // The corner at the top left is red. It is compared with some tolerance, as lossy formats
        // do not give the exact colour back.
        EXPECT_TRUE(fixtures::near(picture.pixels().pixelColor(10, 10), Qt::red, 24)) << c.name;
    }
    EXPECT_EQ(errorOf(save("notes.txt", "not a picture")), platform::err::InvalidPicture);
}

}  // namespace
