/*
 * Sets up a directory, settings and pictures for one saver and then drives it as a person at the
 * screen would. SetUp copies the programs; addPicture, configureShow and storePassword write what
 * the saver reads, so they come before startSaver. After that the tests work from outside the
 * process, through windows, screen pixels, /proc and sent input. Mouse moves, the prompt's place
 * and the check for the show are all reckoned from `primary`, so a test that changes the monitor
 * must change it too.
 */
#include "SaverE2E.h"

#include <QImage>
#include <algorithm>

#include "PictureFiles.h"
#include "storage/modCrypt.h"
#include "support/Paths.h"
#include "support/Pixels.h"
#include "support/Wait.h"

namespace e2e {

void SaverE2E::SetUp() {
    E2ETest::SetUp();
    home.applyToProcess();
    programDir = home.root() / "program";
    pictures = home.root() / "pictures";
    std::filesystem::create_directories(programDir);
    std::filesystem::create_directories(pictures);
    // Copies, because tests remove the helpers beside kova or put links in their place.
    std::filesystem::copy_file(kovaPath(), programDir / "kova");
    std::filesystem::copy_file(decoderPath(), programDir / "kova-decoder");
    std::filesystem::copy_file(fullDecoderPath(), programDir / "kova-decoder-all");
}

void SaverE2E::addPicture(const std::string& name, QSize size, QColor colour) {
    fixtures::writePicture(pictures / name, size, colour);
}

void SaverE2E::configureShow(const std::string& seconds) {
    setSetting("PicturePath", pictures.string());
    setSetting("ChangeTime", seconds);
}

void SaverE2E::storePassword(const std::string& password) {
    modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                  password);
    setSetting("PasswordEnabled", "1");
}

std::filesystem::path SaverE2E::passwordFile() const {
    return modCrypt::PasswordFilePath(modCrypt::PasswordFileDirectory());
}

// Counts descriptors by the link targets in /proc, so a memfd open twice counts twice. A process
// whose directory cannot be opened gives 0.
int SaverE2E::pictureMemfds(pid_t pid) {
    int held = 0;
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.find("/memfd:kova-picture") != std::string::npos) ++held;
    }
    return held;
}

void SaverE2E::addOptions() { std::filesystem::copy_file(optionsPath(), programDir / "options"); }

Program SaverE2E::startSaver(const std::string& mode, const Environment& extra) {
    return start(programDir / "kova", {mode}, extra);
}

void SaverE2E::configureLocked(const std::string& password) {
    addPicture("1.png", {40, 30}, Qt::red);
    configureShow("60");
    storePassword(password);
}

Program SaverE2E::startLocked(const std::string& password) {
    configureLocked(password);
    Program saver = startSaver("/s");
    // EXPECT, as ASSERT cannot be used in a function that returns a value: the caller gets the
    // saver even when no show came.
    EXPECT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    return saver;
}

// Returns without waiting for the show, unlike startLocked.
Program SaverE2E::startChangingLocked() {
    addPicture("1.png", {40, 30}, Qt::red);
    addPicture("2.png", {40, 30}, Qt::blue);
    configureShow("1");
    storePassword("pw");
    return startSaver("/s");
}

void SaverE2E::moveMouse() {
    const QPoint p = input.pointer();
    const QPoint near = primary.topLeft() + QPoint(50, 50);
    // Goes between two places so that x changes by at least 50: with the monitor at 0,0 a pointer
    // at 50 goes to 200, and one at 200 back to 50.
    input.mouseMove(p.x() < near.x() + 50 ? near.x() + 150 : near.x(), near.y());
}

bool SaverE2E::moveUntilPromptShows() {
    return waitUntil(
        [&] {
            moveMouse();
            return promptShows();
        },
        5s);
}

void SaverE2E::clickIntoBox() {
    const QPoint box = promptRect().topLeft() + QPoint(16 + 76, 24 + 10);
    input.mouseMove(box.x(), box.y());
    input.click();
}

void SaverE2E::answerPrompt(const std::string& password) {
    ASSERT_TRUE(moveUntilPromptShows()) << "the prompt does not open";
    typePassword(password);
}

void SaverE2E::typePassword(const std::string& password) {
    clickIntoBox();
    input.type(password);
    input.key("Return");
}

bool SaverE2E::waitForShow(Program& saver) {
    return waitUntil(
        [&] {
            // The highest window over the primary monitor is the saver's,
            // covering it.
            const auto all = windows.topLevel();
            // Searched from the back, the top of the stack. The result is looked up anew at each
            // poll, and a wholly black picture would never pass.
            const auto top = std::find_if(all.rbegin(), all.rend(), [&](const WindowInfo& w) {
                return w.viewable && w.geometry.intersects(primary);
            });
            return saver.running() && top != all.rend() &&
                   top->pid == static_cast<std::uint32_t>(saver.pid()) &&
                   top->geometry == primary && !nonBlackBounds(screen.grab(primary)).isNull();
        },
        20s);
}

QRect SaverE2E::promptRect() const {
    // 2775 x 1455 twips at 15 twips a pixel, its corner at the middle plus
    // the frame's width across and twice its height down.
    const QPoint middle(primary.x() + primary.width() / 2, primary.y() + primary.height() / 2);
    // On 800x600 the middle is 400,300, which puts the corner at 585,494.
    return {middle + QPoint(185, 97 + 97), QSize(185, 97)};
}

bool SaverE2E::promptShows() {
    const QImage shot = screen.grab(promptRect().adjusted(4, 4, -4, -4));
    // Inset by 4 the shot is 177x89, 15753 pixels: fewer than 7876 near-black ones mean a prompt.
    // A bright picture reaching into this place counts as well.
    return countPixels(shot, qRgb(0, 0, 0), {}, 8) < shot.width() * shot.height() / 2;
}

}  // namespace e2e
