// The show's further settings in the saver, on a test's clock: the order
// pictures come in, the blank screen after a while and what wakes it, and
// the caption's text.
#include <fcntl.h>
#include <sys/stat.h>

#include <QLabel>
#include <filesystem>
#include <map>
#include <set>

#include "PictureFiles.h"
#include "SaverFixture.h"
#include "storage/modCrypt.h"

namespace {

class ShowOptions : public SaverFixture {
  protected:
    // The colour of each picture painted at the next `ticks` ticks.
    std::vector<QRgb> nextColours(int ticks, int intervalMs) {
        std::vector<QRgb> seen;
        for (int i = 0; i < ticks; ++i) {
            clock.advance(intervalMs);
            seen.push_back(middle().rgb());
        }
        return seen;
    }
    QLabel* caption() const { return form->findChild<QLabel*>(); }
};

TEST_F(ShowOptions, ShuffledEveryPictureComesOnceARoundInANewOrderAndNeverTwiceInARow) {
    const std::vector<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (std::size_t i = 0; i < colours.size(); ++i)
        addPicture(std::to_string(i) + ".png", {40, 30}, colours[i]);
    configureShow("1");
    setSetting("Order", "1");
    ASSERT_TRUE(start());
    // The first round starts with the picture Load painted and Activate
    // painted again.
    std::vector<QRgb> shown{middle().rgb()};
    const std::vector<QRgb> after = nextColours(4 * 5 - 1, 1000);
    shown.insert(shown.end(), after.begin(), after.end());
    std::vector<std::vector<QRgb>> rounds;
    for (std::size_t r = 0; r < 4; ++r)
        rounds.emplace_back(shown.begin() + r * 5, shown.begin() + r * 5 + 5);
    std::vector<QRgb> listOrder;
    for (const QColor& c : colours) listOrder.push_back(c.rgb());
    std::vector<QRgb> before = listOrder;
    for (const auto& round : rounds) {
        EXPECT_EQ(std::set<QRgb>(round.begin(), round.end()).size(), 5u) << "every picture once";
        EXPECT_NE(round, before) << "the same order as the round before, or the list's";
        before = round;
    }
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << i;
}

TEST_F(ShowOptions, AfterTheSecondsWithoutInputTheScreenIsBlackUntilInputThenAsBefore) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    configureShow("2");
    setSetting("BlankAfter", "5");
    setSetting("PasswordEnabled", "1");
    modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                  "pw");
    ASSERT_TRUE(start());
    clock.advance(2000);
    EXPECT_EQ(middle(), QColor(Qt::green)) << "the show runs until then";
    clock.advance(2999);
    EXPECT_EQ(middle(), QColor(Qt::red));
    EXPECT_FALSE(form->blanked());
    clock.advance(1);
    EXPECT_TRUE(form->blanked());
    EXPECT_TRUE(painted().isEmpty());
    // Nothing changes while black: no picture is loaded.
    const std::int32_t index = form->PictureIndex;
    clock.advance(60'000);
    EXPECT_TRUE(painted().isEmpty());
    EXPECT_EQ(form->PictureIndex, index);

    // A key wakes it: the picture as it was, the prompt as any key opens
    // it, and the pictures again an interval later.
    std::int16_t key = 'a';
    ASSERT_TRUE(survives([&] { form->Form_KeyPress(key); }));
    EXPECT_FALSE(form->blanked());
    EXPECT_EQ(middle(), QColor(Qt::red));
    EXPECT_TRUE(form->fraPassword.Visible());
    clock.advance(1999);
    EXPECT_EQ(middle(), QColor(Qt::red));
    clock.advance(1);
    EXPECT_EQ(middle(), QColor(Qt::green));
    // Never black under the prompt while it is open.
    clock.advance(28'000);
    EXPECT_FALSE(form->blanked());
    form->txtPassword.setText("wrong");
    std::int16_t enter = 13;
    ASSERT_TRUE(survives([&] { form->txtPassword_KeyPress(enter); }));
    EXPECT_FALSE(form->fraPassword.Visible());
    clock.advance(5000);
    EXPECT_TRUE(form->blanked()) << "black again once the prompt has closed";
    ASSERT_TRUE(survives([&] { form->Form_Click(); }));
    form->txtPassword.setText("pw");
    EXPECT_FALSE(survives([&] { form->txtPassword_KeyPress(enter); }));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(ShowOptions, BlankAfterLongerThanATimerRunsIsCountedToTheMillisecond) {
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("0");
    setSetting("BlankAfter", "200");
    ASSERT_TRUE(start());
    clock.advance(199'999);
    EXPECT_FALSE(form->blanked());
    clock.advance(1);
    EXPECT_TRUE(form->blanked());
    EXPECT_TRUE(painted().isEmpty());
}

// The caption keeps to the bottom left of the monitor unless it would meet
// the prompt there: a name long enough to reach under the prompt moves it to
// the top.
TEST_F(ShowOptions, ACaptionThatWouldMeetThePromptMovesClearOfIt) {
    const std::string name = std::string(100, 'n') + ".png";
    addPicture(name, {80, 60}, Qt::red);
    configureShow("1");
    setSetting("Captions", "1");
    ASSERT_TRUE(start());
    ASSERT_NE(caption(), nullptr);
    ASSERT_FALSE(caption()->isHidden());
    const QRect shown = caption()->geometry();
    const QRect prompt = form->fraPassword.widget()->geometry();
    const QRect monitor(QPoint(0, 0), screen);
    const auto text = [](QRect r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    // Where it would be: at the bottom, as wide as it is; there, the two meet.
    const QRect atTheBottom(QPoint(shown.left(), screen.height() - 12 - shown.height()),
                            shown.size());
    ASSERT_TRUE(atTheBottom.intersects(prompt))
        << text(atTheBottom) << " and the prompt at " << text(prompt) << " do not meet";
    EXPECT_FALSE(shown.intersects(prompt)) << text(shown) << " under the prompt at " << text(prompt);
    EXPECT_TRUE(monitor.contains(shown)) << text(shown);
    EXPECT_EQ(shown.top(), 12) << "at the top of the monitor: " << text(shown);
    // With the prompt open too.
    form->fraPassword.setVisible(true);
    clock.advance(1000);
    EXPECT_FALSE(caption()->geometry().intersects(form->fraPassword.widget()->geometry()))
        << text(caption()->geometry());
}

TEST_F(ShowOptions, CaptionsGiveTheNameAndTheDateTakenElseTheFilesTime) {
    const QImage image = fixtures::quadrants({80, 60});
    fixtures::writeFile(pictures() + "/taken.jpg",
                        fixtures::withExifBlock(fixtures::jpegOf(image),
                                                fixtures::exifTaken("2019:06:21 14:03:05")));
    // A name that is markup and that breaks the line, and a file's time.
    const std::string odd = "<h1>x<br>\n\xe9.png";
    addPicture(odd, {80, 60}, Qt::red);
    const std::string oddPath = pictures() + "/" + odd;
    const timespec times[2] = {{1'300'000'000, 0}, {1'300'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, oddPath.c_str(), times, 0), 0);
    const QString fileTime =
        QDateTime::fromSecsSinceEpoch(1'300'000'000).toString("yyyy-MM-dd HH:mm");

    struct Case {
        const char* captions;
        QString first, second;
    };
    const QString oddShown = QString::fromUtf8("<h1>x<br>\uFFFD\uFFFD.png");
    const std::vector<Case> cases = {
        {"1", oddShown, "taken.jpg"},
        {"2", oddShown + QString::fromUtf8("  \u00b7  ") + fileTime,
         QString::fromUtf8("taken.jpg  \u00b7  2019-06-21 14:03")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captions);
        configureShow("1");
        setSetting("Captions", c.captions);
        ASSERT_TRUE(start());
        ASSERT_NE(caption(), nullptr);
        EXPECT_EQ(caption()->text(), c.first);
        EXPECT_EQ(caption()->textFormat(), Qt::PlainText);
        clock.advance(1000);
        EXPECT_EQ(caption()->text(), c.second);
        // Inside the screen, in its lower left corner, clear of the prompt.
        const QRect at = caption()->geometry();
        EXPECT_TRUE(QRect(QPoint(), screen).contains(at));
        EXPECT_LT(at.center().x(), screen.width() / 2);
        EXPECT_GT(at.center().y(), screen.height() / 2);
        EXPECT_FALSE(at.intersects(form->fraPassword.widget()->geometry()));
    }
    setSetting("Captions", "0");
    ASSERT_TRUE(start());
    EXPECT_EQ(caption(), nullptr) << "no caption by default";
}

// A fade as long as the interval or longer would leave no picture ever
// standing whole: it takes half the interval; a shorter one stays.
TEST_F(ShowOptions, AFadeAsLongAsTheIntervalOrLongerTakesHalfOfIt) {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::green);
    const struct Case {
        const char* changeTime;
        const char* transition;
        std::uint32_t fadeMs;
    } cases[] = {{"2", "1999", 1999}, {"2", "2000", 1000}, {"2", "60000", 1000},
                 {"1", "1000", 500},  {"3", "0", 0},       {"0", "1000", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ChangeTime ") + c.changeTime + ", Transition " + c.transition);
        configureShow(c.changeTime);
        setSetting("Transition", c.transition);
        ASSERT_TRUE(start());
        EXPECT_EQ(form->Show.transitionMs, c.fadeMs);
    }
}

}  // namespace
