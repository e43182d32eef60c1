/*
 * Prepares this process to run the saver on throwaway settings. Constructing a SaverHome points
 * the environment and the platform's program details into a temporary directory, and configure()
 * then writes a show's settings to the store. driveShowInProcess() is separate and sets the
 * toolkit's screen, timers and ending; both install the in-process decoder.
 */
#include "BenchSaver.h"

#include <cstdlib>
#include <stdexcept>

#include "ManualClock.h"
#include "ProgramEnd.h"
#include "Registry.h"
#include "RunningProgram.h"
#include "UserDirs.h"
#include "decoder/InProcessDecoder.h"
#include "storage/basRegistry.h"
#include "toolkit/App.h"
#include "toolkit/Picture.h"
#include "toolkit/Scheduler.h"

namespace bench {

void driveShowInProcess(QSize screen, toolkit::ManualClock& clock) {
    // At 96 DPI a pixel is 1440 / 96 = 15 twips.
    toolkit::setTwipsPerPixel(15);
    toolkit::setScreenPixels(screen);
    toolkit::setScheduler(&clock);
    toolkit::endByThrowing();
    toolkit::setPictureDecoder(decoder::inProcessDecoder());
}

SaverHome::SaverHome() {
    if (!home_.isValid()) throw std::runtime_error("cannot make a temporary home");
    const std::string home = home_.path().toStdString();
    // The 1 replaces values already set, which would otherwise stay in force.
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    platform::setProductName("kova");
    platform::setProgramDirectory(home);
    platform::setCommandLine("/s");
    toolkit::setAppTitle("Mirovanta screensaver");
    toolkit::setPictureDecoder(decoder::inProcessDecoder());
}

// Destroying home_ deletes the directory, so this object must outlive the show that uses it.
SaverHome::~SaverHome() = default;

void SaverHome::configure(const std::string& pictureDir, const std::string& changeTime) {
    basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, "PicturePath",
                          pictureDir);
    // Written as text: the store would keep numeric text as a whole number.
    platform::HKEY key = 0;
    if (platform::RegCreateKeyA(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, &key) !=
        platform::ERROR_SUCCESS) {
        throw std::runtime_error("cannot write the settings store");
    }
    // The terminator counts in the size passed below: "0.01" goes in as 5 bytes.
    const std::string data = changeTime + '\0';
    const auto rc = platform::RegSetValueExA(key, "ChangeTime", 0, platform::REG_SZ,
                                             reinterpret_cast<const platform::BYTE*>(data.data()),
                                             static_cast<platform::DWORD>(data.size()));
    // Closed before rc is checked, so a failed write releases the key too.
    platform::RegCloseKey(key);
    if (rc != platform::ERROR_SUCCESS) throw std::runtime_error("cannot write the settings store");
}

}  // namespace bench
