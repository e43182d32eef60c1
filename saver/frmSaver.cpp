#include "saver/frmSaver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

#include "kova/CipherSettings.h"
#include "platform/Error.h"
#include "platform/Pointer.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "platform/ScreenSaverFlag.h"
#include "platform/X11Lock.h"
#include "saver/Embedding.h"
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

std::string setting(const char* name) {
    return basRegistry::QueryValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name);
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
    setGeometry(QRect(QPoint(0, 0), toolkit::screenPixels()));

    fraPassword.Move(0, 0, 2775, 1455);
    fraPassword.setVisible(false);
    cmdCancel.Move(1440, 840, 1095, 375);
    cmdOK.Move(240, 840, 1095, 375);
    txtPassword.Move(240, 360, 2295, 285);
    txtPassword.setPasswordChar('*');
    txtPassword.setMaxLength(20);
    Text1.Move(960, 480, 150, 285);
    Text1.setVisible(false);
    Text1.setText("Text1");
    Dir1.Move(360, 960, 495, 315);
    Dir1.setVisible(false);
    Timer1.Tag = "0";
    // Tab order inside the prompt: the box, OK, Cancel.
    QWidget::setTabOrder(txtPassword.widget(), cmdOK.widget());
    QWidget::setTabOrder(cmdOK.widget(), cmdCancel.widget());

    tmrHidePasswordFrame.onTimer = [this] { tmrHidePasswordFrame_Timer(); };
    tmrIgnoreMouseMove.onTimer = [this] { tmrIgnoreMouseMove_Timer(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Dir1.onChange = [this] { Dir1_Change(); };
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
    lock_ = std::make_unique<platform::X11Lock>(this);
    platform::setScreenSaverRunningHandler([this](bool running) {
        if (embedding_) return;
        if (running) {
            lock_->engage();
        } else {
            lock_->release();
        }
    });
}

frmSaver::~frmSaver() {
    platform::setScreenSaverRunningHandler({});
    platform::setPointerVisibilityListener({});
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
    setGeometry(QRect(QPoint(0, 0), toolkit::screenPixels()));
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // The grabs wait for a window to be shown.
    if (platform::screenSaverRunning()) lock_->engage();
}

void frmSaver::Form_Load() {
    const std::string mode = platform::commandLine().substr(0, 2);
    try {
        // 1-2: preview ends at once; configuration starts the options program.
        if (mode == "/p") toolkit::End();
        if (mode == "/c" || mode == "/a") {
            hide();
            platform::startProgram(platform::programDirectory() + "/options");
            toolkit::End();
        }
        // 3
        std::string text = setting("PicturePath");
        if (text.empty()) {
            toolkit::MsgBox("No path is set, run OPTIONS.EXE!", toolkit::vbInformation);
            toolkit::End();
        }
        // 4: points File1 at the directory through Dir1's Change.
        Dir1.setPath(text);
        // 5: the change interval in milliseconds. Negative ones, or ones
        // beyond 32 bits, are no interval a timer can run.
        text = changeTimeOverride ? *changeTimeOverride : setting("ChangeTime");
        const double ms = toolkit::CDbl(text) * 1000;
        if (ms < 0 || std::nearbyint(ms) > std::numeric_limits<std::uint32_t>::max()) {
            throw platform::Error(platform::err::Overflow, "Overflow");
        }
        Timer1.Tag = toolkit::CStr(ms);
        // 6
        Text1.setText(Dir1.Path());
    } catch (const platform::Error&) {
        toolkit::MsgBox(NotCorrect, toolkit::vbExclamation);
        toolkit::End();
    }
    // 7-9
    LoadStoredPassword();
    PlacePasswordPrompt();
    StartShow();
    // 10-11
    platform::ShowCursor(false);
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
    toolkit::End();
}

void frmSaver::DisableCAD(bool flag) {
    Step([&] {
        platform::SystemParametersInfoA(platform::SPI_SETSCREENSAVERRUNNING, flag ? -1 : 0, nullptr,
                                        0);
    });
}

void frmSaver::LoadStoredPassword() {
    if (embedding_) return;  // XScreenSaver asks for the password itself
    std::string text;
    Step([&] { text = setting("PasswordEnabled"); });
    bool enabled = false;
    Step([&] { enabled = toolkit::CDbl(text) == 1; });
    if (!enabled) return;
    Step([&] { modCrypt::ConnectCSP(); });
    std::string stored;
    Step([&] { stored = modCrypt::ReadPasswordFile(modCrypt::PasswordFileDirectory()); });
    Step([&] { StoredPassword = modCrypt::DecryptData(stored, kova::CryptPassphrase); });
    Step([&] { modCrypt::DisconnectCSP(); });
}

void frmSaver::PlacePasswordPrompt() {
    // Right of the middle by the frame's width and below it by twice the
    // frame's height.
    Step([&] { fraPassword.setLeft(FormWidth() / 2 + fraPassword.Width()); });
    Step([&] {
        fraPassword.setTop(FormHeight() / 2 + fraPassword.Height() + fraPassword.Height());
    });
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
    PictureIndex = 0;
    Step([&] { ShowNextPicture(); });
    Step([&] { Timer1.setEnabled(true); });
    Step([&] {
        const double ms = toolkit::CDbl(Timer1.Tag);
        setChangeInterval(static_cast<std::uint32_t>(std::nearbyint(ms)));
    });
    platform::ShowCursor(true);
}

void frmSaver::ShowNextPicture() {
    if (File1.ListCount() == 0) {
        toolkit::MsgBox("No picture files in directory " + Dir1.Path(), toolkit::vbExclamation,
                        "No pictures!");
        Timer1.setEnabled(false);
        return;
    }
    // A step that fails goes on with the next one, except when the directory
    // itself has gone.
    bool pathGone = false;
    auto step = [&](auto&& statement) {
        if (pathGone) return;
        try {
            statement();
        } catch (const platform::Error& e) {
            pathGone = e.number() == platform::err::PathNotFound;
        }
    };
    float W = 0, H = 0;
    const float screenW = toolkit::screenWidthTwips();
    const float screenH = toolkit::screenHeightTwips();
    step([&] {
        // A picture that fails to load leaves the one before in place.
        CurrentPicture =
            toolkit::LoadPicture(PictureDir + File1.List(PictureIndex), toolkit::screenPixels());
    });
    step([&] { Cls(); });
    step([&] {
        W = toolkit::ScaleX(static_cast<float>(CurrentPicture.Width()), toolkit::vbHimetric,
                            toolkit::vbTwips);
        H = toolkit::ScaleY(static_cast<float>(CurrentPicture.Height()), toolkit::vbHimetric,
                            toolkit::vbTwips);
    });
    step([&] {
        // Scaled down to fit both the screen's height and its width, the
        // aspect kept; never enlarged.
        if (H > screenH) {
            const float r = W / H;
            H = screenH;
            W = H * r;
        }
        if (W > screenW) {
            const float r = H / W;
            W = screenW;
            H = W * r;
        }
    });
    const float X = (screenW - W) / 2;
    const float Y = (screenH - H) / 2;
    step([&] { PaintPicture(CurrentPicture, X, Y, W, H); });
    step([&] { PictureIndex = PictureIndex == File1.ListCount() - 1 ? 0 : PictureIndex + 1; });
    if (pathGone) {
        toolkit::MsgBox("The path doesn't exist!", toolkit::vbExclamation,
                        "No such file or directory");
        Unload();
    }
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
    if (StoredPassword.empty()) {
        Unload();
        return;
    }
    Step([&] { tmrHidePasswordFrame.setEnabled(true); });
    platform::ShowCursor(true);
    Step([&] { fraPassword.setVisible(true); });
}

void frmSaver::Form_MouseMove() {
    if (IgnoreMouse || embedding_) return;
    PasswordCheck();
}

void frmSaver::Form_Click() {
    if (embedding_) return;
    PasswordCheck();
    platform::ShowCursor(true);
}

void frmSaver::Form_KeyPress(std::int16_t&) {
    if (embedding_) return;
    PasswordCheck();
}

void frmSaver::txtPassword_KeyPress(std::int16_t& keyAscii) {
    if (keyAscii == 13) cmdOK_Click();
    if (keyAscii == 27) cmdCancel_Click();
}

void frmSaver::cmdOK_Click() {
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    IgnoreMouse = true;
    Step([&] { tmrIgnoreMouseMove.setEnabled(true); });
    // Equal only with the same length and the same codes everywhere; a
    // failure to read the box counts as a wrong password.
    bool equal = false;
    Step([&] { equal = txtPassword.Text() == StoredPassword; });
    if (equal) {
        Unload();
        return;
    }
    cmdCancel_Click();
}

void frmSaver::cmdCancel_Click() {
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    IgnoreMouse = true;
    Step([&] { tmrIgnoreMouseMove.setEnabled(true); });
    Step([&] { txtPassword.setText(""); });
    Step([&] { fraPassword.setVisible(false); });
    platform::ShowCursor(false);
}

void frmSaver::tmrHidePasswordFrame_Timer() {
    Step([&] { tmrHidePasswordFrame.setEnabled(false); });
    Step([&] { fraPassword.setVisible(false); });
    Step([&] { txtPassword.setText(""); });
}

void frmSaver::tmrIgnoreMouseMove_Timer() {
    Step([&] { tmrIgnoreMouseMove.setEnabled(false); });
    IgnoreMouse = false;
}
