#include "options/frmMain.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <exception>
#include <string>

#include "Error.h"
#include "Registry.h"
#include "Secrets.h"
#include "kova/CipherSettings.h"
#include "storage/basRegistry.h"
#include "storage/modCrypt.h"
#include "toolkit/App.h"
#include "toolkit/Control.h"
#include "toolkit/Conversions.h"
#include "toolkit/MsgBox.h"
#include "toolkit/Step.h"

using toolkit::Step;

namespace {
// The drive the lists fall back on when the chosen one is not ready.
const char* const DriveC = "/";

std::string setting(const char* name) {
    return basRegistry::QueryValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name);
}

void saveSetting(const char* name, const std::string& text) {
    basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name, text);
}

// Whether there is no password file at all where the saver looks for one.
// A file that is there but cannot be read or deciphered is not this: it may
// hold a password, and only a password typed anew replaces it.
bool noPasswordFile() {
    try {
        std::string stored = modCrypt::ReadPasswordFile(modCrypt::PasswordFileDirectory());
        platform::wipe(stored);
        return false;
    } catch (const platform::Error& e) {
        return e.number() == platform::err::FileNotFound ||
               e.number() == platform::err::PathNotFound;
    }
}

// The length of a box's text in the units its selection counts.
int textLength(const toolkit::TextBox& box) { return static_cast<int>(box.edit()->text().size()); }

}  // namespace

frmMain::frmMain()
    : Frame1(this, "Picture files path"),
      Drive1(Frame1.inside()),
      Dir1(Frame1.inside()),
      Frame2(this, "Time to change picture file"),
      txtTime(Frame2.inside()),
      Label2(Frame2.inside(), "seconds"),
      Frame3(this, "Password"),
      chkPassword(Frame3.inside(), "Enable password"),
      txtPassword(Frame3.inside()),
      txtReEnter(Frame3.inside()),
      cmdOK(this, "OK"),
      cmdCancel(this, "Cancel") {
    SetUpWindow();
    PlaceControls();
    FrameCaptions();
    SetTabOrder();
    ConnectHandlers();
}

void frmMain::SetUpWindow() {
    setWindowTitle("Mirovanta screensaver options");
    // A fixed single border with a close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(toolkit::twipsToPixels(3000), toolkit::twipsToPixels(6345));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    // The window itself takes no focus: on first show it goes to the first
    // control in the tab order.
    setFocusPolicy(Qt::NoFocus);
    // The controls' sizes were laid out for an 8 point dialog font of
    // Arial's measures ("seconds" fills its label).
    QFont dialogFont = font();
    dialogFont.setFamilies(
        {"Arial", "Liberation Sans", "Nimbus Sans", "Helvetica", dialogFont.family()});
    dialogFont.setPointSize(8);
    setFont(dialogFont);
}

void frmMain::PlaceControls() {
    Frame1.Move(120, 120, 2775, 3375);
    Drive1.Move(240, 240, 2295, 315);
    Dir1.Move(240, 600, 2295, 2565);
    Frame2.Move(120, 3600, 2775, 735);
    txtTime.Move(240, 240, 375, 285);
    txtTime.setMaxLength(3);
    Label2.Move(720, 270, 615, 255);
    Frame3.Move(120, 4440, 2775, 1215);
    chkPassword.Move(120, 240, 2535, 255);
    txtPassword.Move(120, 480, 2535, 285);
    txtPassword.setPasswordChar('*');
    txtPassword.setMaxLength(20);
    txtReEnter.Move(120, 840, 2535, 285);
    txtReEnter.setPasswordChar('*');
    txtReEnter.setMaxLength(20);
    cmdOK.Move(120, 5880, 1335, 375);
    cmdCancel.Move(1560, 5880, 1335, 375);
}

void frmMain::FrameCaptions() {
    // Each frame's caption sits on its border, as the places of the controls
    // inside the frames expect. The password boxes' own style, set as their
    // line edits are made once they show, is not hidden by it: each line
    // edit takes the window's sheet first.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 6px; padding: 0 2px; }"));
}

void frmMain::SetTabOrder() {
    QWidget* tabOrder[] = {Drive1.widget(),      Dir1.widget(),        txtTime.widget(),
                           chkPassword.widget(), txtPassword.widget(), txtReEnter.widget(),
                           cmdOK.widget(),       cmdCancel.widget()};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void frmMain::ConnectHandlers() {
    chkPassword.onClick = [this] { chkPassword_Click(); };
    Dir1.onChange = [this] { Dir1_Change(); };
    Drive1.onChange = [this] { Drive1_Change(); };
    txtTime.onKeyPress = [this](std::int16_t& key) { txtTime_KeyPress(key); };
    txtPassword.onKeyPress = [this](std::int16_t& key) { txtPassword_KeyPress(key); };
    txtReEnter.onKeyPress = [this](std::int16_t& key) { txtReEnter_KeyPress(key); };
    txtPassword.onChange = [this] { txtPassword_Change(); };
    txtReEnter.onChange = [this] { txtReEnter_Change(); };
    cmdOK.onClick = [this] { cmdOK_Click(); };
    cmdCancel.onClick = [this] { cmdCancel_Click(); };
}

void frmMain::ShowForm() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), toolkit::screenPixels());
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    show();
    raise();
    activateWindow();
}

void frmMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
}

void frmMain::Form_Load() {
    // A directory that is gone, or nothing stored, leaves the list at its
    // start directory; a path on another drive moves the drive list along
    // inside the setting.
    Step([&] { Dir1.setPath(setting("PicturePath")); });
    Step([&] { txtTime.setText(setting("ChangeTime")); });
    // Empty or non-numeric text fails the conversion, and anything but 0, 1
    // and 2 fails the setting: the box stays unchecked.
    Step([&] { chkPassword.setValue(toolkit::CInt(setting("PasswordEnabled"))); });

    // The password is read whatever PasswordEnabled holds. A missing, cut or
    // undecipherable file leaves the boxes empty.
    std::string stored;
    std::string password;
    Step([] { modCrypt::ConnectCSP(); });
    Step([&] { stored = modCrypt::ReadPasswordFile(modCrypt::PasswordFileDirectory()); });
    Step([&] { password = modCrypt::DecryptData(stored, kova::CryptPassphrase); });
    Step([] { modCrypt::DisconnectCSP(); });
    Step([&] { txtPassword.setText(password); });
    Step([&] { txtReEnter.setText(password); });
    Step([&] { txtPassword.setSelLength(textLength(txtPassword)); });
    Step([&] { txtReEnter.setSelLength(textLength(txtReEnter)); });
}

void frmMain::chkPassword_Click() {
    switch (chkPassword.Value()) {
        case 0:
            // The text stays, so checking the box again brings it back.
            Step([&] { txtPassword.setEnabled(false); });
            Step([&] { txtReEnter.setEnabled(false); });
            break;
        case 1:
            Step([&] { txtPassword.setEnabled(true); });
            Step([&] { txtReEnter.setEnabled(true); });
            Step([&] { txtPassword.setSelLength(textLength(txtPassword)); });
            // Fails while the window is not shown yet, during loading.
            Step([&] { txtPassword.SetFocus(); });
            Step([&] { txtReEnter.setSelLength(textLength(txtReEnter)); });
            break;
        default:
            break;
    }
}

void frmMain::Dir1_Change() {
    Step([&] { Drive1.setDrive(Dir1.Path()); });
}

void frmMain::Drive1_Change() {
    try {
        Dir1.setPath(Drive1.Drive());
    } catch (const std::exception&) {
        toolkit::MsgBox("Drive not ready!", toolkit::vbExclamation);
        // Drive C as a bare drive, so the lists go back to its current
        // directory, not to its root. The root file system is always there,
        // so this ends the chain.
        Drive1.chooseDrive(DriveC);
    }
}

void frmMain::txtTime_KeyPress(std::int16_t& keyAscii) {
    if (keyAscii == 8) return;
    if (keyAscii >= '0' && keyAscii <= '9') return;
    keyAscii = 0;
}

void frmMain::txtPassword_KeyPress(std::int16_t& keyAscii) {
    if (keyAscii != 13) return;
    Step([&] { txtReEnter.setSelLength(textLength(txtReEnter)); });
    Step([&] { txtReEnter.SetFocus(); });
}

void frmMain::txtReEnter_KeyPress(std::int16_t& keyAscii) {
    if (keyAscii == 13) cmdOK_Click();
}

void frmMain::txtPassword_Change() { PasswordChanged = true; }

void frmMain::txtReEnter_Change() { PasswordChanged = true; }

void frmMain::cmdOK_Click() {
    try {
        if (txtPassword.Text() != txtReEnter.Text() && chkPassword.Value() == 1) {
            toolkit::MsgBox("Passwords don't match!", toolkit::vbExclamation, "Password");
            return;
        }
        saveSetting("PicturePath", Dir1.Path());
        saveSetting("ChangeTime", txtTime.Text());
        // Ticked with both boxes left empty and no password file, the saver
        // would find nothing to check against and refuse to start from then
        // on. The two empty boxes are the empty password: written on
        // purpose, it asks for none.
        const bool emptyPasswordOnPurpose =
            !PasswordChanged && chkPassword.Value() == 1 && noPasswordFile();
        if (PasswordChanged || emptyPasswordOnPurpose) {
            modCrypt::ConnectCSP();
            const std::string stored =
                modCrypt::EncryptData(txtPassword.Text(), kova::CryptPassphrase);
            // Written beside the old file and renamed over it, so a failure
            // leaves the previous password whole.
            modCrypt::WritePasswordFile(
                modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), stored);
            modCrypt::DisconnectCSP();
        }
        // Only once the password it switches on is written: after a failed
        // write the saver would otherwise ask for a password nobody stored,
        // or for none at all.
        saveSetting("PasswordEnabled", std::to_string(chkPassword.Value()));
    } catch (const std::exception&) {
        // platform::Error among them. What was written before stays written.
        toolkit::MsgBox("Error saving the settings!", toolkit::vbCritical);
    }
    Unload();
}

void frmMain::cmdCancel_Click() { Unload(); }
