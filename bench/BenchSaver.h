// The saver set up for a benchmark run: a temporary home with its own
// settings store and program directory, settings that point the show at a
// picture directory, and message boxes recorded instead of shown.
#pragma once

#include <QSize>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "MessageBoxRecorder.h"
#include "saver/frmSaver.h"
#include "toolkit/MsgBox.h"

namespace toolkit {
class ManualClock;
}

namespace bench {

// Sets the toolkit up for a show in this process, without a display: a form
// of `screen` pixels at 96 DPI whose timers `clock` drives, and the end of
// the program thrown instead of taken. Call once the QApplication is made.
void driveShowInProcess(QSize screen, toolkit::ManualClock& clock);

class SaverHome {
  public:
    // Points the settings store, the data directory and the program
    // directory into a fresh temporary directory. Throws std::runtime_error
    // when it cannot be made.
    SaverHome();
    ~SaverHome();

    // Settings for a show of `pictureDir`, changing every `changeTime`
    // seconds; the time is stored as the text given, so fractions such as
    // "0.01" reach the saver as they are.
    void configure(const std::string& pictureDir, const std::string& changeTime);

    toolkit::MessageBoxRecorder boxes;

  private:
    QTemporaryDir home_;
};

}  // namespace bench
