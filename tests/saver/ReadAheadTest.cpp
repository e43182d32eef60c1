// The show decodes the next picture while one is on the screen, each picture
// once: what a person sees stays as it was, file for file and tick for tick.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "SaverFixture.h"
#include "decoder/InProcessDecoder.h"
#include "saver/FirstPicture.h"
#include "toolkit/Picture.h"
#include "toolkit/PictureDecoder.h"

namespace {

using Shown = toolkit::MessageBoxRecorder::Shown;

// Decodes in this process and writes down which file each decode was of;
// its decodes are waited for only at the load that takes them, which may
// run `whileWaited` (once) first.
class CountingDecoder : public toolkit::PictureDecoder {
  public:
    std::optional<toolkit::DecodedPicture> decode(
        int fd, const std::vector<platform::FitScreen>& boxes) override {
        char link[PATH_MAX] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
        decoded.push_back(std::filesystem::path(std::string(link, n > 0 ? n : 0)).filename());
        return decoder::inProcessDecoder()->decode(fd, boxes);
    }
    std::unique_ptr<toolkit::PendingPicture> start(
        int fd, const std::vector<platform::FitScreen>& boxes) override {
        return std::make_unique<Later>(*this, decode(fd, boxes));
    }

    std::vector<std::string> decoded;
    std::function<void()> whileWaited;

  private:
    class Later : public toolkit::PendingPicture {
      public:
        Later(CountingDecoder& owner, std::optional<toolkit::DecodedPicture> picture)
            : owner_(owner), picture_(std::move(picture)) {}
        bool ready() const override { return !owner_.whileWaited; }
        std::optional<toolkit::DecodedPicture> wait() override {
            if (auto meanwhile = std::exchange(owner_.whileWaited, nullptr)) meanwhile();
            return std::move(picture_);
        }

      private:
        CountingDecoder& owner_;
        std::optional<toolkit::DecodedPicture> picture_;
    };
};

class ReadAhead : public SaverFixture {
  protected:
    void SetUp() override {
        SaverFixture::SetUp();
        toolkit::setPictureDecoder(&counting);
    }
    void TearDown() override {
        SaverFixture::TearDown();
        toolkit::setPictureDecoder(nullptr);
    }
    CountingDecoder counting;
};

using Names = std::vector<std::string>;

TEST_F(ReadAhead, TheFirstPictureIsDecodedOnceAndEachNextOneWhileTheOneBeforeIsShown) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    addPicture("3.png", {40, 30}, Qt::blue);
    configureShow("5");
    // Load paints the first picture while the form is hidden, Activate again
    // once it shows: one decode, and the second picture read ahead.
    ASSERT_TRUE(start());
    EXPECT_EQ(middle(), QColor(Qt::red));
    EXPECT_EQ(counting.decoded, (Names{"1.png", "2.png"}));

    std::vector<QColor> seen;
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(5000);
        seen.push_back(middle());
    }
    EXPECT_EQ(seen, (std::vector<QColor>{Qt::green, Qt::blue, Qt::red, Qt::green}));
    // Round the list and back to its start: each decoded before its tick,
    // and no picture twice in a row. Once a decode has been timed, the next
    // picture is read a margin before its tick, not a whole interval ahead:
    // the next after green is not decoded yet.
    EXPECT_EQ(counting.decoded, (Names{"1.png", "2.png", "3.png", "1.png", "2.png"}));
    const std::uint32_t margin = toolkit::ReadAheadMarginMs();
    ASSERT_GE(margin, toolkit::MinReadAheadMarginMs);
    ASSERT_LT(margin, 5000u);
    clock.advance(5000 - margin - 1);
    EXPECT_EQ(counting.decoded.size(), 5u) << "read more than the margin ahead";
    clock.advance(1);
    EXPECT_EQ(counting.decoded, (Names{"1.png", "2.png", "3.png", "1.png", "2.png", "3.png"}))
        << "not read at the margin before its tick";
    EXPECT_EQ(middle(), QColor(Qt::green)) << "shown before its tick";
    clock.advance(margin);
    EXPECT_EQ(middle(), QColor(Qt::blue));
}

// The start lists the pictures and reads the first ahead before the form is
// made: in the list's order or shuffled, of the folder alone or with the
// folders below, the picture read ahead is the one the show takes first,
// decoded once, and the list the form takes is the show's.
TEST_F(ReadAhead, TheFirstPictureReadBeforeTheFormIsTheShowsFirstInEveryOrder) {
    const std::vector<std::pair<std::string, QColor>> flat{
        {"1.png", Qt::red}, {"2.png", Qt::green}, {"3.png", Qt::blue}, {"4.png", Qt::yellow}};
    // Nothing at the tree's top: the folder's own list is empty.
    const std::vector<std::pair<std::string, QColor>> tree{{"tree/a/5.png", Qt::cyan},
                                                           {"tree/a/6.png", Qt::magenta},
                                                           {"tree/b/7.png", Qt::white},
                                                           {"tree/b/8.png", Qt::gray}};
    std::filesystem::create_directories(pictures() + "/tree/a");
    std::filesystem::create_directories(pictures() + "/tree/b");
    for (const auto& pictures : {flat, tree}) {
        for (const auto& [name, colour] : pictures) addPicture(name, {40, 30}, colour);
    }
    const struct Case {
        const char* order;
        bool subfolders;
    } cases[] = {{"0", false}, {"1", false}, {"0", true}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Order ") + c.order + (c.subfolders ? ", Subfolders 1" : ""));
        configureShow("5");
        setSetting("Order", c.order);
        setSetting("Subfolders", c.subfolders ? "1" : "0");
        if (c.subfolders) setSetting("PicturePath", pictures() + "/tree");
        const auto& listed = c.subfolders ? tree : flat;
        // A shuffled first is drawn: a few times, so that a first read
        // ahead that the show does not take cannot pass as one.
        for (int run = 0; run < (*c.order == '1' ? 5 : 1); ++run) {
            // A start of its own: nothing read ahead or loaded before.
            toolkit::setPictureDecoder(&counting);
            counting.decoded.clear();
            saver::readFirstPictureAhead({screen.width(), screen.height(), 15, 1});
            ASSERT_EQ(counting.decoded.size(), 1u) << "nothing read ahead";
            const std::string ahead = counting.decoded.front();
            ASSERT_TRUE(start());
            const auto read = std::find_if(listed.begin(), listed.end(), [&](const auto& p) {
                return std::filesystem::path(p.first).filename() == ahead;
            });
            ASSERT_NE(read, listed.end()) << ahead;
            EXPECT_EQ(middle(), read->second) << "shown first: not " << ahead;
            EXPECT_EQ(std::count(counting.decoded.begin(), counting.decoded.end(), ahead), 1);
            EXPECT_EQ(form->File1.ListCount(), 4);
        }
    }
}

TEST_F(ReadAhead, AFileChangedOrGoneSinceItWasReadAheadIsShownAsItIsAtItsTick) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    addPicture("3.png", {40, 30}, Qt::blue);
    addPicture("4.png", {40, 30}, Qt::yellow);
    configureShow("1");
    ASSERT_TRUE(start());
    // 2 is read ahead, green; it is replaced by a white one before its tick.
    addPicture("new.png", {40, 30}, Qt::white);
    std::filesystem::rename(pictures() + "/new.png", pictures() + "/2.png");
    clock.advance(1000);
    EXPECT_EQ(middle(), QColor(Qt::white));
    // 3 is read ahead and removed: the picture before stays one more
    // interval.
    std::filesystem::remove(pictures() + "/3.png");
    clock.advance(1000);
    EXPECT_EQ(middle(), QColor(Qt::white));
    clock.advance(1000);
    EXPECT_EQ(middle(), QColor(Qt::yellow));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ReadAhead, ADirectoryGoneSinceTheNextPictureWasReadAheadStillSaysSo) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    configureShow("1");
    ASSERT_TRUE(start());
    std::filesystem::rename(pictures(), pictures() + "-moved");
    EXPECT_FALSE(survives([&] { clock.advance(1000); }));
    EXPECT_EQ(boxes.shown,
              (std::vector<Shown>{{"The path doesn't exist!", 48, "No such file or directory"}}));
    std::filesystem::rename(pictures() + "-moved", pictures());
}

TEST_F(ReadAhead, ATickThatComesWhileAPictureIsWaitedForChangesNothingOfItsOwn) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    addPicture("3.png", {40, 30}, Qt::blue);
    configureShow("1");
    ASSERT_TRUE(start());
    // The second picture takes longer than an interval: two more ticks come
    // while it is waited for.
    counting.whileWaited = [&] { clock.advance(2000); };
    clock.advance(1000);
    EXPECT_EQ(middle(), QColor(Qt::green));
    EXPECT_EQ(form->PictureIndex, 2) << "one change, not three";
    // The manual clock stands at the outer tick again, the timer where the
    // inner ticks left it.
    clock.advance(3000);
    EXPECT_EQ(middle(), QColor(Qt::blue));
}

}  // namespace
