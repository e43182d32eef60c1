// Kova, the picture-show screen saver.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <functional>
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

// What the start hands on from before Qt to the show.
struct BeforeQt {
    std::vector<std::string> args;
    // A host's request for the show in a window of its own.
    std::optional<saver::EmbeddingRequest> request;
    platform::HeldDisplay display;
    // Whether this run shows pictures (not one that only starts the options).
    bool decodes = false;
    // In a Wayland session: the compositor, reached on a connection of the
    // saver's own (none for a run that only starts the options), and the
    // platform Qt runs on there, with the memfd that describes its screen.
    bool onWayland = false;
    std::unique_ptr<platform::WaylandLock> wayland;
    std::string qtPlatform = "xcb";
    int screensFd = -1;
};

// What the saver holds (the stored password, what is typed) stays out of
// cores and out of other processes' reach; its command line and the name
// its files go under are set.
void startProcess(int argc, char** argv) {
    platform::keepMemoryPrivate();
    platform::endOnTerminate();
    platform::setCommandLine(argc, argv);
    // The options program keeps the settings and the password under the same
    // name, where the saver reads them.
    platform::setProductName("kova");
}

// Runs `read`, a reading of the command line; false, said on standard
// error, when what it reads cannot be used.
bool usable(const std::function<void()>& read) {
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova: %s\n", e.what());
        return false;
    }
}

// The X display, reached before Qt would abort without one, and held until
// Qt has its own; false, said on standard error, when there is none.
bool reachDisplay(platform::HeldDisplay& display) {
    // The lock is X11's: grabs and windows on the X display. Another Qt
    // platform would cover and grab nothing while looking locked.
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::string why;
    if (platform::displayReachable(why, &display)) return true;
    std::fprintf(stderr, "kova: %s\n", why.c_str());
    return false;
}

// On Wayland Qt runs offscreen, with a screen of each output's size and
// scale, the primary's first, which the form, the fit and the prompt use
// (and, with a picture for each monitor, each monitor's); the lock's own
// connection shows them. Its description lies in a memfd Qt reads by its
// name in /proc, kept open in `fd` until Qt has.
std::string offscreenPlatform(std::vector<platform::WaylandLock::OutputInfo> outputs, int& fd) {
    if (outputs.empty()) outputs.push_back({0, QSize(1024, 768), 1});
    std::string json = "{\"screens\":[";
    int x = 0;
    for (auto& output : outputs) {
        if (output.size.isEmpty()) output.size = QSize(1024, 768);
        if (x > 0) json += ",";
        json += "{\"name\":\"" + saver::screenNameOf(output.name) + "\",\"x\":" +
                std::to_string(x) + ",\"y\":0,\"width\":" + std::to_string(output.size.width()) +
                ",\"height\":" + std::to_string(output.size.height()) +
                ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":" +
                std::to_string(output.scale) + "}";
        x += output.size.width();
    }
    json += "]}";
    fd = memfd_create("kova-screens", MFD_CLOEXEC);
    if (fd < 0 || write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size()))
        return "offscreen";
    return "offscreen:configfile=/proc/self/fd/" + std::to_string(fd);
}

// The compositor, where it is the one to show on and lock through: false,
// said on standard error, when it cannot be reached.
bool reachCompositor(BeforeQt& start) {
    std::vector<platform::WaylandLock::OutputInfo> outputs;
    if (start.decodes) {
        start.wayland = std::make_unique<platform::WaylandLock>();
        std::string why;
        if (!start.wayland->connect(why)) {
            std::fprintf(stderr, "kova: %s\n", why.c_str());
            return false;
        }
        outputs = start.wayland->outputList();
    }
    start.qtPlatform = offscreenPlatform(std::move(outputs), start.screensFd);
    return true;
}

// The first picture of a show in the saver's own windows is handed to the
// decoding helper now, to be decoded while Qt sets itself up.
void readFirstPictureAhead(const BeforeQt& start) {
    if (!start.decodes || start.request) return;
    if (start.wayland) {
        const QSize size = start.wayland->primarySize();
        if (!size.isEmpty())
            saver::readFirstPictureAhead(
                {size.width(), size.height(), 15, start.wayland->primaryScale()});
        return;
    }
    if (const std::optional<platform::FitScreen> screen =
            platform::primaryScreenBeforeQt(start.display))
        saver::readFirstPictureAhead(*screen);
}

// Of Qt's plugins the lock needs the ones loaded by now (the platform's, the
// input method's); those loaded later on are image formats (the style's own
// icons would load every one, and with them libjpeg, libwebp, libtiff), icon
// engines and styles, none of which the lock needs, and none of which may
// read a file in this process.
void setUpQt() {
    QCoreApplication::setLibraryPaths({});
    QApplication::setQuitOnLastWindowClosed(false);
    toolkit::setAppTitle("Mirovanta screensaver");
    QApplication::setWindowIcon(kova::saverIcon());
}

// For a show in another program's window: the window's size stands for the
// screen's, and messages go to standard error. False, said there, when
// there is no such window.
bool paintInto(unsigned long target, toolkit::MessageBoxService& messages,
               std::unique_ptr<saver::Embedding>& embedding) {
    embedding = std::make_unique<saver::Embedding>(nullptr, target);
    const QSize size = embedding->targetSize();
    if (size.isEmpty()) {
        std::fprintf(stderr, "kova: no window 0x%lx to paint into\n", target);
        return false;
    }
    toolkit::setScreenPixels(size);
    toolkit::setMessageBoxService(&messages);
    return true;
}

// Qt set up and the form shown, on the screen or in the host's window,
// until the show ends; gives the exit status.
int showOnQt(char* program, BeforeQt& start, toolkit::HelperDecoder& decoder,
             std::optional<platform::RegistrySnapshot>& startReads) {
    // Qt reads options of its own (-platform among them) from the command
    // line; the saver's command line is the system's, not Qt's.
    std::string platformSwitch = "-platform";
    int qtArgc = 3;
    char* qtArgv[] = {program, platformSwitch.data(), start.qtPlatform.data(), nullptr};
    QApplication app(qtArgc, qtArgv);
    // Qt has a connection of its own now.
    start.display.release();
    if (start.screensFd >= 0) close(start.screensFd);
    if (start.decodes) decoder.warmUp();
    setUpQt();
    std::optional<unsigned long> target;
    if (!usable([&] {
            if (start.request) target = saver::embeddingTarget(*start.request);
        }))
        return 2;
    // A host that asks for a lock is not given a show in another program's
    // window that any key would leave open.
    const bool loginPassword = saver::loginPasswordSwitch(start.args);
    if (target && loginPassword) {
        std::fprintf(stderr,
                     "kova: --login-password locks the screen, which --root and --window-id "
                     "first on the command line leave to the program that owns the window\n");
        return 2;
    }
    StderrMessages stderrMessages;
    std::unique_ptr<saver::Embedding> embedding;
    if (target && !paintInto(*target, stderrMessages, embedding)) return 1;
    if (start.wayland) saver::useWaylandLock(std::move(start.wayland));
    frmSaver form;
    saver::SaverMessageBoxes lockedMessages(form.lock());
    // On the compositor a box shows only on the lock's surfaces: before
    // they are there, it goes to standard error.
    saver::SaverMessageBoxes compositorMessages(form.lock(), &stderrMessages);
    if (saver::compositorLocks()) {
        toolkit::setMessageBoxService(&compositorMessages);
        form.loginPasswordSwitch = loginPassword;
    } else if (embedding) {
        embedding = std::make_unique<saver::Embedding>(&form, *target);
        form.setEmbedding(std::move(embedding));
        form.changeTimeOverride = start.request->seconds;
        form.showSwitches = start.args;
    } else {
        toolkit::setMessageBoxService(&lockedMessages);
        form.loginPasswordSwitch = loginPassword;
    }
    form.Start();
    // The first picture, decoded while Qt and the lock set themselves up,
    // is painted now, before the events of the start are handled.
    decoder.deliverReady();
    startReads.reset();
    return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
    if (const auto status = saver::answerHelpOrVersion(argc, argv)) return *status;
    startProcess(argc, argv);
    // The system's preview asks for nothing at all, not even a display.
    if (platform::commandLine().substr(0, 2) == "/p") return 0;
    BeforeQt start;
    start.args.assign(argv + 1, argv + argc);
    if (!usable([&] { start.request = saver::embeddingRequest(start.args); })) return 2;
    // The heap grows by what is asked of it, not by 128 KiB more each time:
    // the saver's memory is mostly what it keeps for its whole run.
    mallopt(M_TOP_PAD, 0);
    // In a Wayland session the compositor locks, through a connection of
    // the saver's own; --root and --window-id paint into X windows.
    start.onWayland = !start.request && platform::waylandDisplayNamed();
    start.decodes = !saver::opensOptions(platform::commandLine());
    if (start.onWayland ? !reachCompositor(start) : !reachDisplay(start.display)) return 1;
    // Pictures are decoded in a confined process of their own: none can
    // crash or stall the one that holds the lock, which maps no image
    // library. Started first, so it is ready when the first picture is; not
    // at all for the options window, which the saver only starts.
    toolkit::HelperDecoder decoder(platform::programDirectory() + "/kova-decoder",
                                   platform::programDirectory() + "/kova-decoder-all");
    if (start.decodes) decoder.warmUp();
    toolkit::setPictureDecoder(&decoder);
    // The settings are read from the store once for the whole start.
    std::optional<platform::RegistrySnapshot> startReads(std::in_place);
    readFirstPictureAhead(start);
    platform::noSessionBusLaunched();
    return showOnQt(argv[0], start, decoder, startReads);
}
