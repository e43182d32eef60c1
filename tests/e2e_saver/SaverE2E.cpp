#include "SaverE2E.h"

#include <QImage>

#include "storage/basRegistry.h"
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
    std::filesystem::copy_file(kovaPath(), programDir / "kova");
}

void SaverE2E::setSetting(const std::string& name, const std::string& value) {
    basRegistry::SetValue(platform::HKEY_CURRENT_USER, "Software\\KOVA", name, value);
}

void SaverE2E::addPicture(const std::string& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString((pictures / name).string())));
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

void SaverE2E::addOptions() { std::filesystem::copy_file(optionsPath(), programDir / "options"); }

Program SaverE2E::startSaver(const std::string& mode) { return start(programDir / "kova", {mode}); }

bool SaverE2E::waitForShow(Program& saver) {
    return waitUntil(
        [&] {
            const auto top = windows.topmostMapped();
            return saver.running() && top && top->pid == static_cast<std::uint32_t>(saver.pid()) &&
                   top->geometry == QRect(0, 0, 800, 600) &&
                   !nonBlackBounds(screen.grab()).isNull();
        },
        20s);
}

bool SaverE2E::promptShows() {
    // 2775 x 1455 twips at 15 twips a pixel, its corner at the middle plus
    // the frame's width across and twice its height down.
    const QRect prompt(400 + 185, 300 + 97 + 97, 185, 97);
    const QImage shot = screen.grab(prompt.adjusted(4, 4, -4, -4));
    return countPixels(shot, qRgb(0, 0, 0), {}, 8) < shot.width() * shot.height() / 2;
}

}  // namespace e2e
