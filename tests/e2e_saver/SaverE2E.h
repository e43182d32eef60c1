// The saver under test in a directory of its own: a copy of kova (and of
// options, which it starts from beside itself), with its settings, password
// file and pictures in the test's home.
#pragma once

#include <sys/types.h>

#include <QColor>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <string>
#include <vector>

#include "SettingsStore.h"
#include "support/E2ETest.h"

namespace e2e {

// The settings store's values, written as the options program would.
using fixtures::setSetting;

class SaverE2E : public E2ETest {
  protected:
    SaverE2E() : E2ETest({800, 600, 24}) {}
    // On an Xvfb of `size`, the whole of it the primary monitor.
    explicit SaverE2E(XServer::Size size, std::vector<std::string> serverArgs = {})
        : E2ETest(size, std::move(serverArgs)), primary(0, 0, size.width, size.height) {}
    // On a nested server whose primary monitor is `primaryMonitor`.
    SaverE2E(XServer::Size hostSize, XServer::Nested nestedServer, QRect primaryMonitor)
        : E2ETest(hostSize, std::move(nestedServer)), primary(primaryMonitor) {}
    void SetUp() override;

    // A picture of one colour in the picture directory.
    void addPicture(const std::string& name, QSize size, QColor colour);
    // Settings for a show of the picture directory every `seconds`.
    void configureShow(const std::string& seconds);
    // Stores `password` in the user's password file and enables it.
    void storePassword(const std::string& password);
    // Where the saver reads the password from.
    std::filesystem::path passwordFile() const;
    // Copies the options program beside the saver.
    void addOptions();

    Program startSaver(const std::string& mode = "/s", const Environment& extra = {});
    // Settings for a show of one small red picture every minute with
    // `password` stored.
    void configureLocked(const std::string& password);
    // That show, started and on the screen.
    Program startLocked(const std::string& password);
    // A locked show (password "pw") of a red and a blue 40x30 picture, a
    // second apart, started.
    Program startChangingLocked();
    // Moves the mouse somewhere else on the primary monitor.
    void moveMouse();
    // Moves the mouse until the prompt shows: a single move may still fall
    // into a second in which moves are ignored on a slow machine.
    bool moveUntilPromptShows();
    // Clicks into the middle of the prompt's password box.
    void clickIntoBox();
    // Into the open prompt: clicks into its box, types `password` and
    // presses Enter.
    void typePassword(const std::string& password);
    // Opens the prompt, types `password` into it and presses Enter.
    void answerPrompt(const std::string& password);
    // Waits until the saver's window covers the primary monitor and is
    // painted.
    bool waitForShow(Program& saver);
    // Where the password prompt shows: right of and below the middle of the
    // primary monitor.
    QRect promptRect() const;
    bool promptShows();
    // How many of the saver's picture memfds the process `pid` holds a
    // descriptor of.
    static int pictureMemfds(pid_t pid);

    std::filesystem::path programDir;
    std::filesystem::path pictures;
    // The monitor the show and the prompt keep to.
    QRect primary{0, 0, 800, 600};
};

}  // namespace e2e
