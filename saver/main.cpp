// Kova, the picture-show screen saver.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Display.h"
#include "FirstScreen.h"
#include "Registry.h"
#include "RunningProgram.h"
#include "Secrets.h"
#include "SessionBus.h"
#include "Signals.h"
#include "UserDirs.h"
#include "WaylandLock.h"
#include "desktop/Icons.h"
#include "saver/CommandLine.h"
#include "saver/Embedding.h"
#include "saver/FirstPicture.h"
#include "saver/SaverMessageBoxes.h"
#include "saver/ScreenLocks.h"
#include "saver/frmSaver.h"
#include "toolkit/App.h"
#include "toolkit/HelperDecoder.h"
#include "toolkit/MsgBox.h"

namespace {
// Inside XScreenSaver's window nobody could close a message box: the
// messages go to standard error, where XScreenSaver shows them.
class StderrMessages : public toolkit::MessageBoxService {
  public:
    void show(const std::string& prompt, int, const std::string& title) override {
        std::fprintf(stderr, "kova: %s: %s\n", title.c_str(), prompt.c_str());
    }
};

// On Wayland Qt runs offscreen, with one screen of the primary output's
// size and scale, which the form, the fit and the prompt use; the lock's
// own connection shows them. Its description lies in a memfd Qt reads by
// its name in /proc, kept open in `fd` until Qt has.
std::string offscreenPlatform(QSize size, double scale, int& fd) {
    if (size.isEmpty()) size = QSize(1024, 768);
    const std::string json = "{\"screens\":[{\"name\":\"wayland\",\"x\":0,\"y\":0,\"width\":" +
                             std::to_string(size.width()) +
                             ",\"height\":" + std::to_string(size.height()) +
                             ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":" +
                             std::to_string(scale) + "}]}";
    fd = memfd_create("kova-screens", MFD_CLOEXEC);
    if (fd < 0 || write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size()))
        return "offscreen";
    return "offscreen:configfile=/proc/self/fd/" + std::to_string(fd);
}
}  // namespace

int main(int argc, char** argv) {
    if (const auto status = saver::answerHelpOrVersion(argc, argv)) return *status;
    // What the saver holds (the stored password, what is typed) stays out of
    // cores and out of other processes' reach.
    platform::keepMemoryPrivate();
    platform::endOnTerminate();
    platform::setCommandLine(argc, argv);
    // The options program keeps the settings and the password under the same
    // name, where the saver reads them.
    platform::setProductName("kova");
    // The system's preview asks for nothing at all, not even a display.
    if (platform::commandLine().substr(0, 2) == "/p") return 0;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<saver::EmbeddingRequest> request;
    try {
        request = saver::embeddingRequest(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova: %s\n", e.what());
        return 2;
    }
    // The heap grows by what is asked of it, not by 128 KiB more each time:
    // the saver's memory is mostly what it keeps for its whole run.
    mallopt(M_TOP_PAD, 0);
    // In a Wayland session the compositor locks, through a connection of
    // the saver's own; --root and --window-id paint into X windows.
    const bool onWayland = !request && platform::waylandDisplayNamed();
    const bool decodes = !saver::opensOptions(platform::commandLine());
    std::string why;
    platform::HeldDisplay display;
    std::unique_ptr<platform::WaylandLock> wayland;
    std::string qtPlatform = "xcb";
    int screensFd = -1;
    if (onWayland) {
        QSize primary;
        double scale = 1;
        if (decodes) {
            wayland = std::make_unique<platform::WaylandLock>();
            if (!wayland->connect(why)) {
                std::fprintf(stderr, "kova: %s\n", why.c_str());
                return 1;
            }
            primary = wayland->primarySize();
            scale = wayland->primaryScale();
        }
        qtPlatform = offscreenPlatform(primary, scale, screensFd);
    } else {
        // The lock is X11's: grabs and windows on the X display. Another Qt
        // platform would cover and grab nothing while looking locked.
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (!platform::displayReachable(why, &display)) {
            std::fprintf(stderr, "kova: %s\n", why.c_str());
            return 1;
        }
    }
    // Pictures are decoded in a confined process of their own: none can
    // crash or stall the one that holds the lock, which maps no image
    // library. Started first, so it is ready when the first picture is;
    // not at all for the options window, which the saver only starts.
    toolkit::HelperDecoder decoder(platform::programDirectory() + "/kova-decoder",
                                   platform::programDirectory() + "/kova-decoder-all");
    if (decodes) decoder.warmUp();
    toolkit::setPictureDecoder(&decoder);
    // The settings are read from the store once for the whole start.
    std::optional<platform::RegistrySnapshot> startReads(std::in_place);
    // And the first picture of a show in the saver's own windows is handed
    // to the helper now, to be decoded while Qt sets itself up.
    if (decodes && !request && !onWayland) {
        if (const std::optional<platform::FitScreen> screen = platform::primaryScreenBeforeQt(display))
            saver::readFirstPictureAhead(*screen);
    }
    if (wayland && !wayland->primarySize().isEmpty()) {
        const QSize size = wayland->primarySize();
        saver::readFirstPictureAhead({size.width(), size.height(), 15, wayland->primaryScale()});
    }
    platform::noSessionBusLaunched();
    // Qt reads options of its own (-platform among them) from the command
    // line; the saver's command line is the system's, not Qt's.
    std::string platformSwitch = "-platform";
    int qtArgc = 3;
    char* qtArgv[] = {argv[0], platformSwitch.data(), qtPlatform.data(), nullptr};
    QApplication app(qtArgc, qtArgv);
    // Qt has a connection of its own now.
    display.release();
    if (screensFd >= 0) close(screensFd);
    if (decodes) decoder.warmUp();
    // Of Qt's plugins the lock needs the ones loaded by now (the platform's,
    // the input method's); those loaded later on are image formats (the
    // style's own icons would load every one, and with them libjpeg,
    // libwebp, libtiff), icon engines and styles, none of which the lock
    // needs, and none of which may read a file in this process.
    QCoreApplication::setLibraryPaths({});
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::setAppTitle("Mirovanta screensaver");
    QApplication::setWindowIcon(kova::saverIcon());

    std::optional<unsigned long> target;
    try {
        if (request) target = saver::embeddingTarget(*request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova: %s\n", e.what());
        return 2;
    }
    // A host that asks for a lock is not given a show in another program's
    // window that any key would leave open.
    const bool loginPassword = saver::loginPasswordSwitch(args);
    if (target && loginPassword) {
        std::fprintf(stderr,
                     "kova: --login-password locks the screen, which --root and --window-id "
                     "leave to the program that owns the window\n");
        return 2;
    }
    StderrMessages stderrMessages;
    std::unique_ptr<saver::Embedding> embedding;
    if (target) {
        embedding = std::make_unique<saver::Embedding>(nullptr, *target);
        const QSize size = embedding->targetSize();
        if (size.isEmpty()) {
            std::fprintf(stderr, "kova: no window 0x%lx to paint into\n", *target);
            return 1;
        }
        toolkit::setScreenPixels(size);
        toolkit::setMessageBoxService(&stderrMessages);
    }
    if (wayland) saver::useWaylandLock(std::move(wayland));
    frmSaver form;
    saver::SaverMessageBoxes lockedMessages(form.lock());
    if (saver::compositorLocks()) {
        // Qt's message boxes would show nowhere: they go to standard error.
        toolkit::setMessageBoxService(&stderrMessages);
        form.loginPasswordSwitch = loginPassword;
    } else if (embedding) {
        embedding = std::make_unique<saver::Embedding>(&form, *target);
        form.setEmbedding(std::move(embedding));
        form.changeTimeOverride = request->seconds;
        form.showSwitches = args;
    } else {
        toolkit::setMessageBoxService(&lockedMessages);
        form.loginPasswordSwitch = loginPassword;
    }
    form.Start();
    startReads.reset();
    return QApplication::exec();
}
