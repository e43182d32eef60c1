// A saver in a temporary home: its own settings store, program directory and
// picture directory, a manual clock, message boxes recorded, and the end of
// the program caught instead of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "ManualClock.h"
#include "MessageBoxRecorder.h"
#include "PointerCount.h"
#include "SettingsStore.h"
#include "saver/frmSaver.h"

// The saver tests store the settings the saver reads.
using fixtures::setSetting;
using fixtures::setSettingText;

class SaverFixture : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;
    // The test's folders go, whatever the names of what it made in them
    // (Qt's temporary folders cannot remove a name that is not UTF-8).
    ~SaverFixture() override;

    // Settings for a show of `pictures()` every `seconds`.
    void configureShow(const std::string& seconds = "5");

    std::string pictures() const { return pictures_.path().toStdString(); }
    std::string programDir() const { return program_.path().toStdString(); }
    // A picture file of one colour in the picture directory.
    void addPicture(const std::string& name, QSize size, QColor colour);
    void addFile(const std::string& name, const std::string& content);

    // Creates the form and runs Load with `commandLine`; true when the
    // program went on (did not end).
    bool load(const std::string& commandLine = "/s");
    // Load, then Activate as the toolkit does when the form is shown.
    bool start(const std::string& commandLine = "/s");
    // Runs `event`; true when the program went on.
    bool survives(const std::function<void()>& event);

    // The colour at the middle of the form's picture.
    QColor middle();
    // The smallest rectangle holding every non-black pixel of the form.
    QRect painted();

    std::unique_ptr<frmSaver> form;
    toolkit::ManualClock clock;
    toolkit::MessageBoxRecorder boxes;
    // The pointer's counter since the last load.
    fixtures::PointerCount pointer;
    bool ended = false;
    // The status the program ended with, when it did.
    int exitStatus = -1;
    QSize screen{800, 600};

  private:
    QTemporaryDir home_, program_, pictures_;
};
