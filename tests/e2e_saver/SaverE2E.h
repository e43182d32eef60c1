// The saver under test in a directory of its own: a copy of kova (and of
// options, which it starts from beside itself), with its settings, password
// file and pictures in the test's home.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <string>

#include "support/E2ETest.h"

namespace e2e {

class SaverE2E : public E2ETest {
  protected:
    SaverE2E() : E2ETest({800, 600, 24}) {}
    void SetUp() override;

    // The settings store's values, written as the options program would.
    void setSetting(const std::string& name, const std::string& value);
    // A picture of one colour in the picture directory.
    void addPicture(const std::string& name, QSize size, QColor colour);
    // Settings for a show of the picture directory every `seconds`.
    void configureShow(const std::string& seconds);
    // Stores `password` in the user's password file and enables it.
    void storePassword(const std::string& password);
    // Copies the options program beside the saver.
    void addOptions();

    Program startSaver(const std::string& mode = "/s");
    // Waits until the saver's window covers the screen and is painted.
    bool waitForShow(Program& saver);
    // Whether the password prompt shows at its place right of and below
    // the middle.
    bool promptShows();

    std::filesystem::path programDir;
    std::filesystem::path pictures;
};

}  // namespace e2e
