/*
 * Points the process's environment, settings, clock and decoder at one test's own, then drives the
 * form's handlers directly as a running saver would. That state is global, so it is set anew
 * before each test and the toolkit's scheduler, screen and end handler are put back after it. An
 * end of the program arrives as an exception, which survives() turns into a result and a status.
 * The canvas readers need a form, so load() or start() has to come first.
 */
#include "SaverFixture.h"

#include <QImage>
#include <QSettings>
#include <fstream>

#include "PictureFiles.h"
#include "ProgramEnd.h"
#include "RunningProgram.h"
#include "decoder/InProcessDecoder.h"
#include "toolkit/App.h"
#include "toolkit/Picture.h"

void SaverFixture::SetUp() {
    setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home_.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
    // Qt's settings look for their folder once a process: a later test, or
    // a case given a fresh XDG_CONFIG_HOME, would write into the first home
    // found, after it was removed, and leave it behind.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home_.path() + "/config");
    platform::setProgramDirectory(programDir());
    toolkit::setAppTitle("Mirovanta screensaver");
    toolkit::setTwipsPerPixel(15);
    toolkit::setScheduler(&clock);
    toolkit::endByThrowing();
    toolkit::setPictureDecoder(decoder::inProcessDecoder());
}

// The form is destroyed first, while the scheduler and the screen it ran with are still set.
void SaverFixture::TearDown() {
    form.reset();
    toolkit::setScheduler(nullptr);
    toolkit::setScreenPixels({});
    toolkit::setTwipsPerPixel(0);
    toolkit::setEndHandler({});
}

void SaverFixture::configureShow(const std::string& seconds) {
    setSetting("PicturePath", pictures());
    setSetting("ChangeTime", seconds);
}

void SaverFixture::addPicture(const std::string& name, QSize size, QColor colour) {
    fixtures::writePicture(pictures() + "/" + name, size, colour);
}

void SaverFixture::addFile(const std::string& name, const std::string& content) {
    // The stream is a temporary: it is closed at the end of the statement, so the content is in
    // the file on return.
    std::ofstream(pictures() + "/" + name) << content;
}

// Only ProgramEnded is caught; another exception goes on to the test. A later event that goes on
// does not clear ended or exitStatus.
bool SaverFixture::survives(const std::function<void()>& event) {
    try {
        event();
        return true;
    } catch (const toolkit::ProgramEnded& end) {
        ended = true;
        exitStatus = end.status;
        return false;
    }
}

bool SaverFixture::load(const std::string& commandLine) {
    pointer.restart();
    toolkit::setScreenPixels(screen);
    platform::setCommandLine(commandLine);
    // On a second load in one test the new form is constructed before the assignment destroys the
    // old one.
    form = std::make_unique<frmSaver>();
    return survives([&] { form->Form_Load(); });
}

bool SaverFixture::start(const std::string& commandLine) {
    return load(commandLine) && survives([&] { form->Form_Activate(); });
}

QColor SaverFixture::middle() {
    const QImage& c = form->canvas();
    return c.pixelColor(c.width() / 2, c.height() / 2);
}

QRect SaverFixture::painted() {
    const QImage& c = form->canvas();
    QRect box;
    for (int y = 0; y < c.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(c.constScanLine(y));
        for (int x = 0; x < c.width(); ++x) {
            // The mask drops the alpha byte, so opaque black, 0xff000000, counts as black. An
            // all-black canvas leaves box empty.
            if ((line[x] & 0xffffff) != 0) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}
