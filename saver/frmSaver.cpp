#include "saver/frmSaver.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "kova/CipherSettings.h"
#include "platform/Display.h"
#include "platform/Error.h"
#include "platform/MonitorPower.h"
#include "platform/Pointer.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "platform/ScreenSaverFlag.h"
#include "platform/Secrets.h"
#include "platform/Signals.h"
#include "platform/X11Lock.h"
#include "saver/Caption.h"
#include "saver/Embedding.h"
#include "saver/LoginPassword.h"
#include "saver/MonitorMirror.h"
#include "saver/ShowSwitches.h"
#include "storage/basRegistry.h"
#include "storage/modCrypt.h"
#include "toolkit/App.h"
#include "toolkit/Conversions.h"
#include "toolkit/MsgBox.h"
#include "toolkit/Settings.h"
#include "toolkit/Step.h"

using toolkit::Step;

namespace {
const char* const NotCorrect = "Time or path settings are not correct!";
const char* const PasswordUnreadable =
    "The password cannot be read, set it again in the options program!";
const char* const NoLockOnWayland = "The screen cannot be locked in a Wayland session!";
const char* const NoLoginCheck = "The login password cannot be checked: kova-auth is missing!";

// How long the saver asks for the keyboard and the pointer before it gives
// up locking: long enough for the key press that started it to be let go.
constexpr std::chrono::seconds GrabPatience{1};

std::string setting(const char* name) {
    return basRegistry::QueryValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name);
}

// Whether a setting reads as the number 1; missing, empty or anything else
// does not.
bool settingIsOne(const char* name) {
    bool one = false;
    Step([&] { one = toolkit::CDbl(setting(name)) == 1; });
    return one;
}
}  // namespace

frmSaver::frmSaver()
    : fraPassword(this, "Enter password:"),
      cmdCancel(fraPassword.inside(), "Cancel"),
      cmdOK(fraPassword.inside(), "OK"),
      txtPassword(fraPassword.inside()),
      Text1(this),
      Dir1(this) {
    setWindowTitle(QString::fromStdString(toolkit::appTitle()));
    setMouseTracking(true);
    // Maximised from the start, so Load already sees the screen's size.
    setGeometry(toolkit::screenGeometry());
    PlaceControls();
    // The pictures are the X server's to draw: this process never holds a
    // screen's worth of them.
    drawOnServer();
    ConnectHandlers();
    lock_ = std::make_unique<platform::X11Lock>();
    FollowScreens();
    // The stored password stays in RAM, out of swap, where that is allowed.
    StoredPassword.reserve(256);
    platform::keepInMemory(StoredPassword.data(), StoredPassword.capacity());
}

void frmSaver::PlaceControls() {
    fraPassword.Move(0, 0, 2775, 1455);
    fraPassword.setVisible(false);
    cmdCancel.Move(1440, 840, 1095, 375);
    cmdOK.Move(240, 840, 1095, 375);
    txtPassword.Move(240, 360, 2295, 285);
    txtPassword.setPasswordChar('*');
    txtPassword.setMaxLength(20);
    // Nor a context menu, which would take the grabs for itself and let
    // them go.
    txtPassword.keepSecret();
    Text1.Move(960, 480, 150, 285);
    Text1.setVisible(false);
    Text1.setText("Text1");
    Dir1.Move(360, 960, 495, 315);
    Dir1.setVisible(false);
    Timer1.Tag = "0";
    // Tab order inside the prompt: the box, OK, Cancel.
    QWidget::setTabOrder(txtPassword.widget(), cmdOK.widget());
    QWidget::setTabOrder(cmdOK.widget(), cmdCancel.widget());
}

void frmSaver::ConnectHandlers() {
    tmrHidePasswordFrame.onTimer = [this] { tmrHidePasswordFrame_Timer(); };
    tmrIgnoreMouseMove.onTimer = [this] { tmrIgnoreMouseMove_Timer(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Dir1.onChange = [this] { Dir1_Change(); };
    blankCountdown_.onDone = [this] { Blank(); };
    txtPassword.onKeyPress = [this](std::int16_t& key) { txtPassword_KeyPress(key); };
    cmdOK.onClick = [this] { cmdOK_Click(); };
    cmdCancel.onClick = [this] { cmdCancel_Click(); };

    // The pointer is blank over the saver's windows while the counter is
    // below 0.
    platform::setPointerVisibilityListener([](bool visible) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        if (visible) {
            while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        } else {
            QApplication::setOverrideCursor(Qt::BlankCursor);
        }
    });
    platform::setScreenSaverRunningHandler([this](bool running) {
        if (embedding_) return;
        if (running) {
            EngageLock();
        } else {
            lock_->release();
        }
    });
}

void frmSaver::FollowScreens() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    auto follow = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &frmSaver::ScreenChanged);
    };
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
        follow(screen);
        ScreenChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &frmSaver::ScreenChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &frmSaver::ScreenChanged);
}

frmSaver::~frmSaver() {
    for (auto& mirror : mirrors_) lock_->letGo(mirror.get());
    platform::setScreenSaverRunningHandler({});
    platform::setPointerVisibilityListener({});
    platform::wipe(StoredPassword);
}

void frmSaver::closeEvent(QCloseEvent* event) { event->ignore(); }

void frmSaver::Refuse(const std::string& message, int style) {
    std::fprintf(stderr, "kova: %s\n", message.c_str());
    toolkit::MsgBox(message, style);
    toolkit::End(1);
}

void frmSaver::EngageLock() {
    if (!PasswordRequired()) {
        lock_->engageRegardless();
        return;
    }
    // A lock that does not hold the keyboard is none: another program would
    // read the password as it is typed. The saver says so and ends, before
    // anything shows that looks locked.
    if (!lock_->engage(GrabPatience)) {
        std::fprintf(stderr,
                     "kova: cannot lock the screen: another program holds the keyboard or "
                     "the pointer\n");
        toolkit::End(1);
    }
}

void frmSaver::ScreenChanged() {
    if (embedding_ || !isVisible()) return;
    const QRect screen = toolkit::screenGeometry();
    if (lock_->engaged()) {
        lock_->hold(this, screen);
    } else {
        setGeometry(screen);
    }
    // The prompt keeps its place right of and below the middle of the
    // screen as it is now, so the password can always be typed.
    PlacePasswordPrompt();
    FollowMonitors();
    // Blanked, the pictures are painted all the same, hidden until waking.
    Step([&] { PaintFitted(CurrentPicture); });
    ReloadShownPicture();
}

std::vector<QScreen*> frmSaver::OtherMonitors() const {
    // The monitors of the primary's X screen; other X screens stay black
    // under the lock's covers.
    std::vector<QScreen*> others;
    if (embedding_) return others;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            for (QScreen* screen : primary->virtualSiblings()) {
                if (screen != primary) others.push_back(screen);
            }
        }
    }
    return others;
}

void frmSaver::FollowMonitors() {
    if (embedding_) return;
    const std::vector<QScreen*> others = OtherMonitors();
    std::erase_if(mirrors_, [&](const std::unique_ptr<saver::MonitorMirror>& mirror) {
        const bool gone =
            std::find(others.begin(), others.end(), mirror->monitor()) == others.end();
        if (gone) lock_->letGo(mirror.get());
        if (gone) monitorPictures_.erase(mirror.get());
        return gone;
    });
    for (QScreen* screen : others) {
        auto mirror = std::find_if(mirrors_.begin(), mirrors_.end(),
                                   [&](const auto& m) { return m->monitor() == screen; });
        if (mirror == mirrors_.end()) {
            mirrors_.push_back(std::make_unique<saver::MonitorMirror>(screen));
            mirror = std::prev(mirrors_.end());
            (*mirror)->setTransition(std::chrono::milliseconds(Show.transitionMs));
            (*mirror)->setPicturesHidden(blanked_);
            // With a picture for each monitor, black until its first.
            (*mirror)->showPicture(Show.eachMonitor ? toolkit::Picture() : CurrentPicture);
        }
        if (lock_->engaged()) {
            lock_->hold(mirror->get(), screen->geometry());
        } else {
            (*mirror)->setGeometry(screen->geometry());
        }
        (*mirror)->show();
    }
}

std::vector<platform::FitScreen> frmSaver::PictureBoxes() const {
    // Fitted in twips, decoded in the screens' own pixels, so that a HiDPI
    // screen gets a picture pixel for each of its pixels: the primary's
    // first, then the others', whether their mirrors are made yet or not:
    // the first picture is decoded before the form shows them, and only
    // once.
    const QSize screen = toolkit::screenPixels();
    std::vector<platform::FitScreen> boxes{
        {screen.width(), screen.height(), toolkit::twipsPerPixel(), toolkit::devicePixelRatio()}};
    // With a picture for each monitor, the primary's is for it alone.
    if (Show.eachMonitor) return boxes;
    for (QScreen* monitor : OtherMonitors()) boxes.push_back(saver::MonitorMirror::boxOf(monitor));
    return boxes;
}

void frmSaver::ShowOnOtherMonitors(const toolkit::Picture& picture) {
    for (auto& mirror : mirrors_) {
        if (!Show.eachMonitor || picture.isNull()) {
            mirror->showPicture(picture);
        } else if (const auto own = monitorPictures_.find(mirror.get());
                   own != monitorPictures_.end()) {
            mirror->showPicture(own->second.picture);
        }
    }
}

void frmSaver::Advance() {
    if (PictureIndex == File1.ListCount() - 1) {
        PictureIndex = 0;
        order_.nextRound();
    } else {
        PictureIndex = PictureIndex + 1;
    }
}

void frmSaver::setEmbedding(std::unique_ptr<saver::Embedding> embedding) {
    embedding_ = std::move(embedding);
}

void frmSaver::ShowForm() {
    if (embedding_) {
        embedding_->show();
        return;
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint | Qt::Tool);
    if (lock_->engaged()) {
        lock_->hold(this, toolkit::screenGeometry());
    } else {
        setGeometry(toolkit::screenGeometry());
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    FollowMonitors();
}

void frmSaver::Form_Load() {
    const std::string mode = platform::commandLine().substr(0, 2);
    try {
        // The system's preview asks for nothing to be drawn.
        if (mode == "/p") toolkit::End();
        if (mode == "/c" || mode == "/a") {
            hide();
            platform::startProgram(platform::programDirectory() + "/options");
            toolkit::End();
        }
        std::string text = setting("PicturePath");
        if (text.empty()) Refuse("No path is set, run OPTIONS.EXE!", toolkit::vbInformation);
        // What the show does beyond the list in order; the list takes the
        // folders below from it.
        Show = ShowSettings::stored();
        saver::applyShowSwitches(showSwitches, Show);
        File1.setSubfolders(Show.subfolders);
        setTransition(std::chrono::milliseconds(Show.transitionMs));
        if (Show.captions != 0 && !caption_) caption_ = std::make_unique<saver::Caption>(this);
        // Fails for a directory that does not exist; through Dir1's Change
        // it points File1 at the directory.
        Dir1.setPath(text);
        // The change interval in milliseconds. Negative ones, or ones beyond
        // 32 bits, are no interval a timer can run.
        text = changeTimeOverride ? *changeTimeOverride : setting("ChangeTime");
        const double ms = toolkit::CDbl(text) * 1000;
        if (ms < 0 || std::nearbyint(ms) > std::numeric_limits<std::uint32_t>::max()) {
            throw platform::Error(platform::err::Overflow, "Overflow");
        }
        Timer1.Tag = toolkit::CStr(ms);
        // A fade as long as the interval or longer would leave no picture
        // ever standing whole: it takes half the interval.
        if (ms > 0 && Show.transitionMs >= ms) {
            Show.transitionMs = static_cast<std::uint32_t>(std::nearbyint(ms / 2));
            setTransition(std::chrono::milliseconds(Show.transitionMs));
        }
        // The directory as the list gives it back, for StartShow.
        Text1.setText(Dir1.Path());
    } catch (const platform::Error&) {
        Refuse(NotCorrect, toolkit::vbExclamation);
    }
    LoadStoredPassword();
    if (PasswordRequired()) {
        // X grabs do not hold a Wayland compositor's input: a lock there
        // would only look like one.
        if (platform::waylandSession()) Refuse(NoLockOnWayland, toolkit::vbExclamation);
        platform::ignoreInterruptions();
    }
    PlacePasswordPrompt();
    StartShow();
    platform::ShowCursor(false);
    // Activate paints the first picture again once the form shows.
    PictureIndex = 0;
}

void frmSaver::Form_Activate() {
    if (PictureDir.empty()) return;
    Step([&] { ShowNextPicture(); });
    Step([&] { Timer1.setEnabled(true); });
}

void frmSaver::Form_Unload() {
    Step([&] { DisableCAD(false); });
    Step([&] { platform::ShowCursor(true); });
    platform::wipe(StoredPassword);
    toolkit::End();
}

void frmSaver::DisableCAD(bool flag) {
    Step([&] {
        platform::SystemParametersInfoA(platform::SPI_SETSCREENSAVERRUNNING, flag ? -1 : 0, nullptr,
                                        0);
    });
}

bool frmSaver::PasswordRequired() const { return login_ || !StoredPassword.empty(); }

void frmSaver::LoadStoredPassword() {
    if (embedding_) return;  // XScreenSaver asks for the password itself
    std::string text;
    Step([&] { text = setting("PasswordEnabled"); });
    bool enabled = false;
    Step([&] { enabled = toolkit::CDbl(text) == 1; });
    // The login password, checked by PAM, takes the password file's place,
    // which is then not read.
    if (loginPasswordSwitch || (enabled && settingIsOne(showSettings::LoginPassword.name))) {
        if (!saver::LoginPassword::helperAvailable()) Refuse(NoLoginCheck, toolkit::vbExclamation);
        login_ = std::make_unique<saver::LoginPassword>(this);
        return;
    }
    if (!enabled) return;
    bool connected = false;
    Step([&] { connected = modCrypt::ConnectCSP(); });
    std::string stored;
    bool read = false;
    Step([&] {
        stored = modCrypt::ReadPasswordFile(modCrypt::PasswordFileDirectory());
        read = true;
    });
    bool deciphered = false;
    Step([&] {
        std::string clear = modCrypt::DecryptData(stored, kova::CryptPassphrase);
        StoredPassword.assign(clear);
        platform::wipe(clear);
        deciphered = true;
    });
    Step([&] { modCrypt::DisconnectCSP(); });
    platform::wipe(stored);
    // With the password switched on and no password to be had, any key would
    // end a show its user believes locked. A file of the header alone is the
    // empty password, stored so on purpose, and asks for none.
    if (!connected || !read || !deciphered) Refuse(PasswordUnreadable, toolkit::vbExclamation);
}

void frmSaver::PlacePasswordPrompt() {
    // Right of the middle by the frame's width and below it by twice the
    // frame's height; on a screen too small for that, as far right and down
    // as it still fits, so the password can always be typed.
    Step([&] {
        const float left = FormWidth() / 2 + fraPassword.Width();
        fraPassword.setLeft(std::max(0.0f, std::min(left, FormWidth() - fraPassword.Width())));
    });
    Step([&] {
        const float top = FormHeight() / 2 + fraPassword.Height() + fraPassword.Height();
        fraPassword.setTop(std::max(0.0f, std::min(top, FormHeight() - fraPassword.Height())));
    });
    if (login_) login_->place(fraPassword.widget()->geometry());
}

void frmSaver::setChangeInterval(std::uint32_t ms) {
    // The timer runs at most 65,535 ms at a time; longer intervals are
    // counted down in such pieces.
    changeInterval_ = ms;
    changeRemaining_ = ms;
    Timer1.setInterval(std::min(ms, toolkit::Timer::MaxInterval));
}

void frmSaver::StartShow() {
    Step([&] { tmrIgnoreMouseMove.setEnabled(true); });
    IgnoreMouse = true;
    Step([&] { fraPassword.setVisible(false); });
    DisableCAD(true);
    platform::ShowCursor(false);
    Step([&] {
        PictureDir = Text1.Text();
        if (PictureDir.empty() || PictureDir.back() != '/') PictureDir += '/';
    });
    Step([&] { Dir1.setPath(PictureDir); });
    Step([&] {
        if (File1.ListCount() == 0) {
            toolkit::MsgBox("No pictures in directory " + Dir1.Path(), toolkit::vbExclamation,
                            "No pictures!");
            platform::ShowCursor(true);
        }
    });
    Step([&] { toolkit::SaveSetting("Mirovanta screensaver", "Settings", "Path", PictureDir); });
    if (Show.shuffled) order_.shuffle(File1.ListCount());
    PictureIndex = 0;
    Step([&] { ShowNextPicture(); });
    Step([&] { Timer1.setEnabled(true); });
    Step([&] {
        const double ms = toolkit::CDbl(Timer1.Tag);
        setChangeInterval(static_cast<std::uint32_t>(std::nearbyint(ms)));
    });
    platform::ShowCursor(true);
    RestartBlankCountdown();
}

void frmSaver::ShowNextPicture() {
    if (File1.ListCount() == 0) {
        toolkit::MsgBox("No picture files in directory " + Dir1.Path(), toolkit::vbExclamation,
                        "No pictures!");
        Timer1.setEnabled(false);
        return;
    }
    const bool underWay = ChangeUnderWay();
    // While the pictures of a change are on their way, a tick that comes
    // meanwhile is this same change, not another one.
    if (underWay && changeIndex_ != PictureIndex) return;
    if (!underWay) {
        // What is on its way for the screens as they were goes: this one
        // shows.
        coming_ = Coming{};
        for (auto& [mirror, own] : monitorPictures_) own.coming = Coming{};
    }
    changeIndex_ = PictureIndex;
    // Each picture the next of the show's order; the same entry asked for
    // again (as Activate does after Load, once the monitors are there too)
    // is painted once it comes. True when it is asked for now.
    const auto start = [&](Coming& coming, const std::vector<platform::FitScreen>& boxes) {
        const std::string file = File1.List(order_.entry(PictureIndex));
        Advance();
        if (coming.load && !coming.again && coming.file == file) return false;
        coming = Coming{toolkit::StartLoadingPicture(PictureDir + file, boxes), file, false};
        return true;
    };
    const bool primary = start(coming_, PictureBoxes());
    // With a picture for each monitor, the others' in turn after the
    // primary's: the pictures of one tick are the list's next ones, each
    // once a round, and the tick after goes on from there.
    std::vector<saver::MonitorMirror*> others;
    if (Show.eachMonitor) {
        for (auto& mirror : mirrors_) {
            if (mirror->monitor() == nullptr) continue;
            if (start(monitorPictures_[mirror.get()].coming,
                      {saver::MonitorMirror::boxOf(mirror->monitor())}))
                others.push_back(mirror.get());
        }
    }
    // Each painted once it comes; nothing waits for one. At once when it was
    // read ahead, as it mostly is.
    if (primary) Await(coming_, [this] { PictureArrived(); });
    for (saver::MonitorMirror* mirror : others) {
        const auto own = monitorPictures_.find(mirror);
        if (own == monitorPictures_.end() || !own->second.coming.load) continue;
        Await(own->second.coming, [this, mirror] { MonitorPictureArrived(mirror); });
    }
}

bool frmSaver::ChangeUnderWay() const {
    const auto underWay = [](const Coming& coming) { return coming.load && !coming.again; };
    return underWay(coming_) ||
           std::any_of(monitorPictures_.begin(), monitorPictures_.end(),
                       [&](const auto& own) { return underWay(own.second.coming); });
}

void frmSaver::Await(Coming& coming, std::function<void()> arrived) {
    if (coming.load->ready()) {
        arrived();
        return;
    }
    // Never after the load is dropped, with the picture it was for.
    coming.load->whenReady([arrived = std::move(arrived)] { toolkit::Dispatch(arrived); });
}

void frmSaver::PictureArrived() {
    const Coming coming = std::exchange(coming_, Coming{});
    // A picture that fails to load leaves the one before in place, except
    // when the directory itself has gone.
    bool pathGone = false;
    try {
        CurrentPicture = coming.load->take();
        shownFile_ = coming.file;
    } catch (const platform::Error& e) {
        pathGone = e.number() == platform::err::PathNotFound;
    }
    if (coming.again) {
        // The picture on the screen for the screens as they are now: the
        // show's turn is the next tick's.
        if (!pathGone) Step([&] { PaintFitted(CurrentPicture); });
        return;
    }
    if (pathGone) {
        PathGone();
        return;
    }
    Step([&] { PaintFitted(CurrentPicture); });
    ChangeArrived();
}

void frmSaver::MonitorPictureArrived(saver::MonitorMirror* mirror) {
    const auto own = monitorPictures_.find(mirror);
    if (own == monitorPictures_.end()) return;
    MonitorPicture& shown = own->second;
    const Coming coming = std::exchange(shown.coming, Coming{});
    try {
        shown.picture = coming.load->take();
        shown.file = coming.file;
    } catch (const platform::Error& e) {
        if (e.number() == platform::err::PathNotFound && !coming.again) {
            PathGone();
            return;
        }
    }
    mirror->showPicture(shown.picture);
    // Its pixels go once the server holds its copy, as the primary's do.
    mirror->drawNow();
    if (mirror->serverHolds()) shown.picture.letGoOfPixels();
    ShowCaption();
    if (!coming.again) ChangeArrived();
}

void frmSaver::ChangeArrived() {
    if (ChangeUnderWay()) return;
    // The next pictures are decoded while these are on the screen: the
    // primary's, and with a picture for each monitor the others' after it,
    // so that every monitor changes at the next tick.
    std::vector<toolkit::PictureAhead> next;
    Step([&] { next.push_back({PictureFile(PictureIndex), PictureBoxes()}); });
    if (Show.eachMonitor && File1.ListCount() > 0) {
        std::int32_t position = PictureIndex;
        for (auto& mirror : mirrors_) {
            if (mirror->monitor() == nullptr) continue;
            // Past the end of the round, the next round's order is drawn
            // only as it begins: such a guess is read again at the tick.
            position = position == File1.ListCount() - 1 ? 0 : position + 1;
            Step([&] {
                next.push_back(
                    {PictureFile(position), {saver::MonitorMirror::boxOf(mirror->monitor())}});
            });
        }
    }
    // Needed at the next tick: read a margin before it, not held a whole
    // interval.
    Step([&] {
        const std::uint32_t interval =
            changeInterval_ != 0
                ? changeInterval_
                : static_cast<std::uint32_t>(std::nearbyint(toolkit::CDbl(Timer1.Tag)));
        toolkit::ReadAheadBy(next, interval);
    });
}

void frmSaver::PathGone() {
    // Nothing of the directory is coming any more.
    coming_ = Coming{};
    for (auto& [mirror, own] : monitorPictures_) {
        own.coming = Coming{};
        own.picture = toolkit::Picture();
        own.file.clear();
    }
    toolkit::MsgBox("The path doesn't exist!", toolkit::vbExclamation, "No such file or directory");
    if (!PasswordRequired()) {
        Unload();
        return;
    }
    // Locked, the show does not end with its pictures: the screen stays
    // covered, and only the password ends it, as any other input would.
    Step([&] { Timer1.setEnabled(false); });
    CurrentPicture = toolkit::Picture();
    shownFile_.clear();
    Step([&] { Cls(); });
    ShowOnOtherMonitors(CurrentPicture);
    ShowCaption();
}

std::string frmSaver::PictureFile(std::int32_t position) const {
    return PictureDir + File1.List(order_.entry(position));
}

void frmSaver::ReloadShownPicture() {
    if (!coming_.load && !shownFile_.empty() && !CurrentPicture.isNull()) {
        coming_ = Coming{toolkit::StartLoadingPicture(PictureDir + shownFile_, PictureBoxes()),
                         shownFile_, true};
        Await(coming_, [this] { PictureArrived(); });
    }
    if (!Show.eachMonitor) return;
    // And each monitor's own, fitted to it as it is now.
    for (auto& mirror : mirrors_) {
        const auto own = monitorPictures_.find(mirror.get());
        if (own == monitorPictures_.end() || mirror->monitor() == nullptr) continue;
        MonitorPicture& shown = own->second;
        if (shown.coming.load || shown.file.empty() || shown.picture.isNull()) continue;
        shown.coming =
            Coming{toolkit::StartLoadingPicture(PictureDir + shown.file,
                                                {saver::MonitorMirror::boxOf(mirror->monitor())}),
                   shown.file, true};
        Await(shown.coming, [this, m = mirror.get()] { MonitorPictureArrived(m); });
    }
}

void frmSaver::PaintFitted(toolkit::Picture& picture) {
    float W = 0, H = 0;
    const float screenW = toolkit::screenWidthTwips();
    const float screenH = toolkit::screenHeightTwips();
    // Each step that fails goes on with the next, so a form without a
    // picture yet is cleared and nothing is painted.
    Step([&] { Cls(); });
    Step([&] {
        W = toolkit::ScaleX(static_cast<float>(picture.Width()), toolkit::vbHimetric,
                            toolkit::vbTwips);
        H = toolkit::ScaleY(static_cast<float>(picture.Height()), toolkit::vbHimetric,
                            toolkit::vbTwips);
    });
    // Scaled down to fit both the screen's height and its width, the aspect
    // kept; never enlarged; centred. The decoder fitted it the same way.
    const platform::TwipsRect fit = platform::fitTwips(W, H, screenW, screenH);
    // The other monitors show what the primary shows: black until it paints.
    ShowOnOtherMonitors(toolkit::Picture());
    PaintPicture(picture, fit.x, fit.y, fit.width, fit.height);
    ShowOnOtherMonitors(picture);
    ShowCaption();
    LetGoOfShownPixels(picture);
}

void frmSaver::LetGoOfShownPixels(toolkit::Picture& picture) {
    drawOnServerNow();
    bool held = serverHolds(picture);
    for (auto& mirror : mirrors_) {
        mirror->drawNow();
        // With a picture for each monitor, the others show their own.
        if (!Show.eachMonitor) held = held && mirror->serverHolds();
    }
    if (held) picture.letGoOfPixels();
}

void frmSaver::ShowCaption() {
    if (!caption_) return;
    const auto show = [&](saver::Caption& caption, const toolkit::Picture& picture,
                          const std::string& file, QRect monitor, QRect avoid) {
        if (picture.isNull() || blanked_ || file.empty()) {
            caption.hide();
            return;
        }
        std::optional<QDateTime> modified;
        struct stat st {};
        if (Show.captions == 2 && stat((PictureDir + file).c_str(), &st) == 0)
            modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        caption.showText(saver::captionText(file, Show.captions, picture.taken(), modified),
                         monitor, avoid);
    };
    show(*caption_, CurrentPicture, shownFile_, rect(), fraPassword.widget()->geometry());
    // With a picture for each monitor, each monitor's own caption.
    for (auto& mirror : mirrors_) {
        const auto own = monitorPictures_.find(mirror.get());
        if (own == monitorPictures_.end()) continue;
        if (own->second.caption == nullptr) own->second.caption = new saver::Caption(mirror.get());
        show(*own->second.caption, own->second.picture, own->second.file, mirror->rect(), {});
    }
}

void frmSaver::RestartBlankCountdown() {
    if (Show.blankAfterSeconds == 0 || PictureDir.empty()) return;
    blankCountdown_.start(std::uint64_t{Show.blankAfterSeconds} * 1000);
}

void frmSaver::Blank() {
    if (blanked_) return;
    // Never while the password is being typed: the prompt closes by itself
    // within a minute, and the show's time counts from then.
    if (fraPassword.Visible()) {
        RestartBlankCountdown();
        return;
    }
    blanked_ = true;
    // Nothing changes on a black screen: no picture is decoded meanwhile.
    tickingBeforeBlank_ = Timer1.Enabled();
    Step([&] { Timer1.setEnabled(false); });
    // Black in the show's own windows, the pictures kept where they are (in
    // the X server) to show again at once on waking.
    setPicturesHidden(true);
    for (auto& mirror : mirrors_) mirror->setPicturesHidden(true);
    ShowCaption();
    // Inside another program's window, its screen is its own.
    if (!embedding_) platform::MonitorPower::sleep();
}

void frmSaver::Wake() {
    RestartBlankCountdown();
    if (!blanked_) return;
    blanked_ = false;
    if (!embedding_) platform::MonitorPower::wake();
    setPicturesHidden(false);
    for (auto& mirror : mirrors_) mirror->setPicturesHidden(false);
    ShowCaption();
    if (!tickingBeforeBlank_) return;
    // The next picture a whole interval after the one that shows again.
    Step([&] { setChangeInterval(changeInterval_); });
    Step([&] { Timer1.setEnabled(true); });
}

void frmSaver::Timer1_Timer() {
    if (changeInterval_ > toolkit::Timer::MaxInterval) {
        changeRemaining_ -= std::min(changeRemaining_, Timer1.Interval());
        if (changeRemaining_ > 0) {
            Step([&] {
                Timer1.setInterval(std::min(changeRemaining_, toolkit::Timer::MaxInterval));
            });
            return;
        }
        changeRemaining_ = changeInterval_;
        Step([&] { Timer1.setInterval(std::min(changeInterval_, toolkit::Timer::MaxInterval)); });
    }
    Step([&] { ShowNextPicture(); });
}

void frmSaver::Dir1_Change() {
    Step([&] { File1.setPath(Dir1.Path()); });
}

void frmSaver::PasswordCheck() {
    if (!PasswordRequired()) {
        Unload();
        return;
    }
    Step([&] { tmrHidePasswordFrame.setEnabled(true); });
    platform::ShowCursor(true);
    Step([&] { fraPassword.setVisible(true); });
}

void frmSaver::Form_MouseMove() {
    if (embedding_) return;
    Wake();
    if (IgnoreMouse) return;
    PasswordCheck();
}

void frmSaver::Form_Click() {
    if (embedding_) return;
    Wake();
    PasswordCheck();
    platform::ShowCursor(true);
}

void frmSaver::Form_KeyPress(std::int16_t&) {
    if (embedding_) return;
    Wake();
    PasswordCheck();
}

void frmSaver::txtPassword_KeyPress(std::int16_t& keyAscii) {
    RestartBlankCountdown();
    if (keyAscii == 13) cmdOK_Click();
    if (keyAscii == 27) cmdCancel_Click();
}

void frmSaver::cmdOK_Click() {
    // One attempt at a time: the next waits for PAM's answer to this one.
    if (login_ && login_->checking()) return;
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    IgnoreMouse = true;
    Step([&] { tmrIgnoreMouseMove.setEnabled(true); });
    if (login_) {
        CheckLoginPassword();
        return;
    }
    // Equal only with the same length and the same codes everywhere; a
    // failure to read the box counts as a wrong password.
    bool equal = false;
    Step([&] {
        std::string typed = txtPassword.Text();
        equal = typed == StoredPassword;
        platform::wipe(typed);
    });
    if (equal) {
        wipeTyped();
        Unload();
        return;
    }
    cmdCancel_Click();
}

void frmSaver::CheckLoginPassword() {
    std::string typed;
    Step([&] { typed = txtPassword.Text(); });
    // The prompt waits, greyed, for the answer; the show goes on.
    Step([&] { fraPassword.setEnabled(false); });
    login_->check(typed, [this](bool accepted) {
        Step([&] { fraPassword.setEnabled(true); });
        if (accepted) {
            wipeTyped();
            Unload();
            return;
        }
        cmdCancel_Click();
    });
    platform::wipe(typed);
}

void frmSaver::cmdCancel_Click() {
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    IgnoreMouse = true;
    Step([&] { tmrIgnoreMouseMove.setEnabled(true); });
    wipeTyped();
    Step([&] { fraPassword.setVisible(false); });
    platform::ShowCursor(false);
}

void frmSaver::wipeTyped() {
    // The box keeps what is typed in a store of its own, away from Qt's
    // line edit and its undo history, and overwrites it as it empties.
    Step([&] { txtPassword.setText(""); });
}

void frmSaver::tmrHidePasswordFrame_Timer() {
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    Step([&] { fraPassword.setVisible(false); });
    wipeTyped();
}

void frmSaver::tmrIgnoreMouseMove_Timer() {
    Step([&] { tmrIgnoreMouseMove.setEnabled(false); });
    IgnoreMouse = false;
}
