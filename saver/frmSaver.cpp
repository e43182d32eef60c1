#include "saver/frmSaver.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "Display.h"
#include "Error.h"
#include "Pointer.h"
#include "Registry.h"
#include "RunningProgram.h"
#include "ScreenLock.h"
#include "ScreenSaverFlag.h"
#include "Secrets.h"
#include "Signals.h"
#include "kova/CipherSettings.h"
#include "saver/Caption.h"
#include "saver/Embedding.h"
#include "saver/LoginPassword.h"
#include "saver/MonitorMirror.h"
#include "saver/Monitors.h"
#include "saver/PasswordSteps.h"
#include "saver/ScreenLocks.h"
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
const char* const NoPath = "No path is set, run OPTIONS.EXE!";
const char* const NoLockOnWayland = "The screen cannot be locked in a Wayland session!";

// How long the saver asks for the keyboard and the pointer before it gives
// up locking: long enough for the key press that started it to be let go.
constexpr std::chrono::seconds GrabPatience{1};

std::string setting(const char* name) {
    return basRegistry::QueryValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name);
}
}  // namespace

// The form, its start and its end.

frmSaver::frmSaver()
    : fraPassword(this, "Enter password:"),
      cmdCancel(fraPassword.inside(), "Cancel"),
      cmdOK(fraPassword.inside(), "OK"),
      txtPassword(fraPassword.inside()),
      Text1(this),
      Dir1(this),
      interval_(Timer1),
      blanking_(Timer1) {
    setWindowTitle(QString::fromStdString(toolkit::appTitle()));
    setMouseTracking(true);
    // Maximised from the start, so Load already sees the screen's size.
    setGeometry(toolkit::screenGeometry());
    PlaceControls();
    // The pictures are the X server's to draw: this process never holds a
    // screen's worth of them.
    drawOnServer();
    ConnectHandlers();
    lock_ = saver::makeScreenLock(*this, [this] { ScreenChanged(); });
    monitors_ = std::make_unique<saver::Monitors>(*lock_);
    saver::Monitors::followScreens(this, [this] { ScreenChanged(); });
    // The stored password stays in RAM, out of swap, where that is allowed.
    StoredPassword.reserve(256);
    platform::keepInMemory(StoredPassword.data(), StoredPassword.capacity());
}

frmSaver::~frmSaver() {
    monitors_.reset();
    platform::setScreenSaverRunningHandler({});
    platform::setPointerVisibilityListener({});
    platform::wipe(StoredPassword);
}

void frmSaver::closeEvent(QCloseEvent* event) { event->ignore(); }

void frmSaver::setEmbedding(std::unique_ptr<saver::Embedding> embedding) {
    embedding_ = std::move(embedding);
}

void frmSaver::Form_Load() {
    const std::string mode = platform::commandLine().substr(0, 2);
    startFault_ = ReadShowSettings(mode);
    LoadStoredPassword();
    // Without a password the fault is said on the desktop, and the saver
    // ends; with one, a locked screen was asked for, and it locks first.
    if (startFault_ && !PasswordRequired()) RefuseStart({}, 0);
    if (PasswordRequired()) {
        // X grabs do not hold a Wayland compositor's input: a lock there
        // would only look like one.
        if (!saver::compositorLocks() && platform::waylandSession())
            RefuseStart(NoLockOnWayland, toolkit::vbExclamation);
        platform::ignoreInterruptions();
    }
    PlacePasswordPrompt();
    if (startFault_) {
        LockWithFault();
        return;
    }
    StartShow();
    platform::ShowCursor(false);
    // Activate paints the first picture again once the form shows.
    PictureIndex = 0;
}

std::optional<frmSaver::StartFault> frmSaver::ReadShowSettings(const std::string& mode) {
    try {
        // The system's preview asks for nothing to be drawn.
        if (mode == "/p") toolkit::End();
        if (mode == "/c" || mode == "/a") {
            hide();
            platform::startProgram(platform::programDirectory() + "/options");
            toolkit::End();
        }
        std::string text = setting("PicturePath");
        if (text.empty()) return StartFault{NoPath, toolkit::vbInformation};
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
        // An options program that cannot be started is no show to lock.
        if (mode == "/c" || mode == "/a") Refuse(NotCorrect, toolkit::vbExclamation);
        return StartFault{NotCorrect, toolkit::vbExclamation};
    }
    return std::nullopt;
}

void frmSaver::LockWithFault() {
    std::fprintf(stderr, "kova: %s\n", startFault_->message.c_str());
    // The right password ends the saver as closing the message always has.
    endStatus_ = 1;
    DisableCAD(true);
}

void frmSaver::RefuseStart(const std::string& message, int style) {
    // A fault of the start is said first, as it always was.
    if (startFault_) Refuse(startFault_->message, startFault_->style);
    Refuse(message, style);
}

void frmSaver::Refuse(const std::string& message, int style) {
    std::fprintf(stderr, "kova: %s\n", message.c_str());
    // Where message boxes go to standard error too, once is enough.
    if (!saver::compositorLocks()) toolkit::MsgBox(message, style);
    toolkit::End(1);
}

void frmSaver::ShowForm() {
    if (embedding_) {
        embedding_->show();
        return;
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint | Qt::Tool);
    if (lock_->engaged()) {
        lock_->showOnMonitor(this, toolkit::screenGeometry());
    } else {
        setGeometry(toolkit::screenGeometry());
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    FollowMonitors();
}

void frmSaver::Form_Activate() {
    if (startFault_) {
        // Inside the lock, over the form that covers the screen; then the
        // prompt.
        toolkit::MsgBox(startFault_->message, startFault_->style);
        PasswordCheck();
        return;
    }
    if (PictureDir.empty()) return;
    Step([&] { ShowNextPicture(); });
    Step([&] { Timer1.setEnabled(true); });
}

void frmSaver::Form_Unload() {
    Step([&] { DisableCAD(false); });
    Step([&] { platform::ShowCursor(true); });
    platform::wipe(StoredPassword);
    toolkit::End(endStatus_);
}

void frmSaver::DisableCAD(bool flag) {
    Step([&] {
        platform::SystemParametersInfoA(platform::SPI_SETSCREENSAVERRUNNING, flag ? -1 : 0, nullptr,
                                        0);
    });
}

void frmSaver::EngageLock() {
    if (!PasswordRequired()) {
        lock_->cover();
        return;
    }
    // A lock that does not hold the keyboard is none: another program would
    // read the password as it is typed. The saver says so and ends, before
    // anything shows that looks locked.
    if (const std::optional<platform::LockFailure> failure = lock_->engage(GrabPatience)) {
        std::fprintf(stderr, "kova: cannot lock the screen: %s\n",
                     lock_->explain(*failure).c_str());
        // A fault of the start is then said as it is without a lock.
        if (startFault_) {
            lock_->release();
            RefuseStart({}, 0);
        }
        toolkit::End(1);
    }
}

// The show.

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
        interval_.set(static_cast<std::uint32_t>(std::nearbyint(ms)));
    });
    platform::ShowCursor(true);
    blanking_.restart();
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
        coming_ = saver::Coming{};
        monitors_->dropComing(false);
    }
    changeIndex_ = PictureIndex;
    // Each picture the next of the show's order; the same entry asked for
    // again (as Activate does after Load, once the monitors are there too)
    // is painted once it comes. True when it is asked for now.
    const auto start = [&](saver::Coming& coming, const std::vector<platform::FitScreen>& boxes) {
        const std::string file = File1.List(order_.entry(PictureIndex));
        Advance();
        if (coming.load && !coming.again && coming.file == file) return false;
        coming = saver::Coming{toolkit::StartLoadingPicture(PictureDir + file, boxes), file, false};
        return true;
    };
    const bool primary = start(coming_, PictureBoxes());
    // With a picture for each monitor, the others' in turn after the
    // primary's: the pictures of one tick are the list's next ones, each
    // once a round, and the tick after goes on from there.
    std::vector<saver::MonitorMirror*> others;
    if (Show.eachMonitor) others = monitors_->startNext(start);
    // Each painted once it comes; nothing waits for one. At once when it was
    // read ahead, as it mostly is.
    if (primary) saver::await(coming_, [this] { PictureArrived(); });
    monitors_->awaitEach(others, [this](saver::MonitorMirror* m) { MonitorPictureArrived(m); });
}

void frmSaver::PictureArrived() {
    const saver::Coming coming = std::exchange(coming_, saver::Coming{});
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
    monitors_->show(toolkit::Picture(), Show.eachMonitor);
    PaintPicture(picture, fit.x, fit.y, fit.width, fit.height);
    monitors_->show(picture, Show.eachMonitor);
    ShowCaption();
    LetGoOfShownPixels(picture);
}

void frmSaver::LetGoOfShownPixels(toolkit::Picture& picture) {
    drawOnServerNow();
    const bool held = serverHolds(picture);
    // With a picture for each monitor, the others show their own.
    const bool mirrorsHold = monitors_->drawNow(Show.eachMonitor);
    if (held && mirrorsHold) picture.letGoOfPixels();
}

void frmSaver::Advance() {
    if (PictureIndex == File1.ListCount() - 1) {
        PictureIndex = 0;
        order_.nextRound();
    } else {
        PictureIndex = PictureIndex + 1;
    }
}

std::string frmSaver::PictureFile(std::int32_t position) const {
    return PictureDir + File1.List(order_.entry(position));
}

bool frmSaver::ChangeUnderWay() const { return coming_.changing() || monitors_->changeUnderWay(); }

void frmSaver::ChangeArrived() {
    if (ChangeUnderWay()) return;
    // The next pictures are decoded while these are on the screen: the
    // primary's, and with a picture for each monitor the others' after it,
    // so that every monitor changes at the next tick.
    std::vector<toolkit::PictureAhead> next;
    Step([&] { next.push_back({PictureFile(PictureIndex), PictureBoxes()}); });
    if (Show.eachMonitor && File1.ListCount() > 0) {
        monitors_->readAhead(
            PictureIndex, File1.ListCount(),
            [&](std::int32_t position, const std::vector<platform::FitScreen>& box) {
                Step([&] { next.push_back({PictureFile(position), box}); });
            });
    }
    // Needed at the next tick: read a margin before it, not held a whole
    // interval.
    Step([&] {
        const std::uint32_t interval =
            interval_.ms() != 0
                ? interval_.ms()
                : static_cast<std::uint32_t>(std::nearbyint(toolkit::CDbl(Timer1.Tag)));
        toolkit::ReadAheadBy(next, interval);
    });
}

void frmSaver::PathGone() {
    // Nothing of the directory is coming any more.
    coming_ = saver::Coming{};
    monitors_->dropComing(true);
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
    monitors_->show(CurrentPicture, Show.eachMonitor);
    ShowCaption();
}

void frmSaver::Timer1_Timer() {
    if (!interval_.tick()) return;
    Step([&] { ShowNextPicture(); });
}

void frmSaver::Dir1_Change() {
    Step([&] { File1.setPath(Dir1.Path()); });
}

// Input, the password prompt and the end.

void frmSaver::PasswordCheck() {
    if (!PasswordRequired()) {
        Unload();
        return;
    }
    Step([&] { tmrHidePasswordFrame.setEnabled(true); });
    platform::ShowCursor(true);
    const bool opening = !fraPassword.Visible();
    Step([&] { fraPassword.setVisible(true); });
    // Typing at once, the box has the focus from the start; the pointer
    // moved over an open prompt leaves the focus where it is.
    if (Show.typeAtOnce && opening) Step([&] { txtPassword.SetFocus(); });
}

void frmSaver::Form_MouseMove() {
    if (embedding_) return;
    blanking_.wake();
    if (IgnoreMouse) return;
    PasswordCheck();
}

void frmSaver::Form_Click() {
    if (embedding_) return;
    blanking_.wake();
    PasswordCheck();
    platform::ShowCursor(true);
}

void frmSaver::Form_KeyPress(std::int16_t& keyAscii) {
    if (embedding_) return;
    blanking_.wake();
    const bool opening = !fraPassword.Visible();
    PasswordCheck();
    // Typing at once, the key that opens the prompt is the password's first
    // character: handed to the box as a key of its own, which keeps and
    // overwrites its text as it does every key typed into it.
    if (!opening || !Show.typeAtOnce || !fraPassword.Visible() || focusWidget() != txtPassword.edit()) return;
    const QChar typed(static_cast<char16_t>(keyAscii));
    if (!typed.isPrint()) return;
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(typed));
    QCoreApplication::sendEvent(txtPassword.edit(), &key);
    toolkit::overwriteText(key.text());
}

void frmSaver::txtPassword_KeyPress(std::int16_t& keyAscii) {
    blanking_.restart();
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

bool frmSaver::PasswordRequired() const { return login_ || !StoredPassword.empty(); }

void frmSaver::LoadStoredPassword() {
    if (embedding_) return;  // XScreenSaver asks for the password itself
    const saver::AskedPassword asked = saver::loadPassword(loginPasswordSwitch, StoredPassword);
    if (!asked.refusal.empty()) RefuseStart(asked.refusal, toolkit::vbExclamation);
    if (!asked.login) return;
    login_ = std::make_unique<saver::LoginPassword>(this);
    if (asked.note.empty()) return;
    std::fprintf(stderr, "kova: %s\n", asked.note.c_str());
    login_->say(asked.note);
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
