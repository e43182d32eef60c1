// Kova, the picture-show screen saver.
#include <malloc.h>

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
#include "desktop/Icons.h"
#include "saver/CommandLine.h"
#include "saver/Embedding.h"
#include "saver/FirstPicture.h"
#include "saver/SaverMessageBoxes.h"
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

// The first picture of a show in the saver's own windows is handed to the
// decoding helper now, to be decoded while Qt sets itself up.
void readFirstPictureAhead(const BeforeQt& start) {
    if (!start.decodes || start.request) return;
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
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    // Qt has a connection of its own now.
    start.display.release();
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
                     "leave to the program that owns the window\n");
        return 2;
    }
    StderrMessages stderrMessages;
    std::unique_ptr<saver::Embedding> embedding;
    if (target && !paintInto(*target, stderrMessages, embedding)) return 1;
    frmSaver form;
    saver::SaverMessageBoxes lockedMessages(form.lock());
    if (embedding) {
        embedding = std::make_unique<saver::Embedding>(&form, *target);
        form.setEmbedding(std::move(embedding));
        form.changeTimeOverride = start.request->seconds;
        form.showSwitches = start.args;
    } else {
        toolkit::setMessageBoxService(&lockedMessages);
        form.loginPasswordSwitch = loginPassword;
    }
    form.Start();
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
    if (!reachDisplay(start.display)) return 1;
    // Pictures are decoded in a confined process of their own: none can
    // crash or stall the one that holds the lock, which maps no image
    // library. Started first, so it is ready when the first picture is; not
    // at all for the options window, which the saver only starts.
    toolkit::HelperDecoder decoder(platform::programDirectory() + "/kova-decoder",
                                   platform::programDirectory() + "/kova-decoder-all");
    start.decodes = !saver::opensOptions(platform::commandLine());
    if (start.decodes) decoder.warmUp();
    toolkit::setPictureDecoder(&decoder);
    // The settings are read from the store once for the whole start.
    std::optional<platform::RegistrySnapshot> startReads(std::in_place);
    readFirstPictureAhead(start);
    platform::noSessionBusLaunched();
    return showOnQt(argv[0], start, decoder, startReads);
}
