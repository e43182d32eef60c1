// The saver's one window: a borderless black form over the whole screen that
// shows the pictures of one directory and, when a password is stored, asks
// for it before the saver ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PictureFit.h"
#include "saver/Blanking.h"
#include "saver/ChangeInterval.h"
#include "saver/Coming.h"
#include "saver/ShowOrder.h"
#include "storage/ShowSettings.h"
#include "toolkit/CommandButton.h"
#include "toolkit/DirListBox.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Form.h"
#include "toolkit/Frame.h"
#include "toolkit/Picture.h"
#include "toolkit/TextBox.h"
#include "toolkit/Timer.h"

class QScreen;
namespace platform {
class ScreenLock;
}
namespace saver {
class Caption;
class Embedding;
class LoginPassword;
class MonitorMirror;
class Monitors;
}  // namespace saver

class frmSaver : public toolkit::Form {
    Q_OBJECT
  public:
    frmSaver();
    ~frmSaver() override;

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload() override;
    void Form_MouseMove() override;
    void Form_Click() override;
    void Form_KeyPress(std::int16_t& keyAscii) override;
    void ShowForm() override;

    // The lock that holds the screen while the show runs as a screen saver.
    platform::ScreenLock& lock() { return *lock_; }
    // Lays the form and the prompt out again on the screen as it is now,
    // and paints the picture on screen again fitted to it.
    void ScreenChanged();

    // With no stored password, ends the saver; otherwise opens the prompt.
    void PasswordCheck();
    // Tells the system whether a screen saver runs: true takes the keyboard
    // and pointer for this window, false gives them back.
    void DisableCAD(bool flag);

    // The controls, in the order they stack.
    toolkit::Timer tmrHidePasswordFrame{false, 60000};
    toolkit::Timer tmrIgnoreMouseMove{false, 1000};
    toolkit::Frame fraPassword;
    toolkit::CommandButton cmdCancel;
    toolkit::CommandButton cmdOK;
    toolkit::TextBox txtPassword;
    toolkit::TextBox Text1;
    toolkit::FileListBox File1;
    toolkit::DirListBox Dir1;
    toolkit::Timer Timer1{false, 1};

    // The form's state.
    std::string PictureDir;
    // 32 bits, so directories of more than 32,767 files show them all.
    std::int32_t PictureIndex = 0;
    toolkit::Picture CurrentPicture;
    std::string StoredPassword;
    bool IgnoreMouse = false;

    // Paints the show into another program's window (XScreenSaver's): no
    // window of its own, no grabs, no password; input is that program's.
    void setEmbedding(std::unique_ptr<saver::Embedding> embedding);
    // When set, Load reads the seconds between pictures from here instead
    // of the stored ChangeTime (XScreenSaver's settings for the mode).
    std::optional<std::string> changeTimeOverride;

    // --login-password: the prompt asks for the login password, checked by
    // PAM, whatever the settings say.
    bool loginPasswordSwitch = false;
    // The login password's checks, when it is the one asked for; else null.
    saver::LoginPassword* loginPassword() const { return login_.get(); }
    // What the show does beyond showing the list in order, read by Load
    // from the store; in another program's window, its switches
    // (showSwitches, the command line) stand over the stored values.
    ShowSettings Show;
    std::vector<std::string> showSwitches;
    // Whether the show is blanked now (Show.blankAfterSeconds).
    bool blanked() const { return blanking_.blanked(); }

    // The change interval in milliseconds, as Timer1 runs it.
    std::uint32_t changeInterval() const { return interval_.ms(); }

    // The event handlers of the controls, public for the tests that drive them.
    void Timer1_Timer();
    void Dir1_Change();
    void txtPassword_KeyPress(std::int16_t& keyAscii);
    void cmdOK_Click();
    void cmdCancel_Click();
    void tmrHidePasswordFrame_Timer();
    void tmrIgnoreMouseMove_Timer();

  protected:
    // A show run as a screen saver never ends on a request to close its
    // window: only input, or the password, ends it.
    void closeEvent(QCloseEvent* event) override;

  private:
    // The controls in their places, the handlers on their events, and what
    // blanking asks of the show: the parts of making the form, which then
    // follows the screens.
    void PlaceControls();
    void ConnectHandlers();
    void ConnectBlanking();
    void StartShow();
    void ShowNextPicture();
    // Whether pictures a tick asked for are still on their way.
    bool ChangeUnderWay() const;
    // The rest of ShowNextPicture, once the picture it asked for has come:
    // nothing waits for a picture, so input is answered meanwhile. For the
    // primary monitor, and with a picture for each monitor, for another.
    void PictureArrived();
    void MonitorPictureArrived(saver::MonitorMirror* mirror);
    // Once every picture of a change has come: the next ones read ahead.
    void ChangeArrived();
    // The picture directory is gone: the show goes on black, or ends.
    void PathGone();
    // Clears the form and paints `picture` fitted to the screen and centred.
    void PaintFitted(toolkit::Picture& picture);
    // Once the X server holds its own copy of each image of `picture`, on
    // every monitor, its pixels (the decoder's memfd) are let go of.
    void LetGoOfShownPixels(toolkit::Picture& picture);
    // The picture on the screen decoded again for the screens as they are
    // now, and painted when it comes.
    void ReloadShownPicture();
    // Holds the screen for the show; with a password stored, the saver ends
    // rather than show a lock it cannot hold.
    void EngageLock();
    // The saver cannot start its show: says why, also on standard error,
    // and ends with status 1.
    [[noreturn]] void Refuse(const std::string& message, int style);
    // A mirror for every monitor but the primary one, each in its place.
    void FollowMonitors();
    // The monitors of the primary's X screen but the primary itself.
    std::vector<QScreen*> OtherMonitors() const;
    // The screens a picture is fitted to, one for each monitor.
    std::vector<platform::FitScreen> PictureBoxes() const;
    // The show's position moves on to the next picture, into the next round
    // after the last.
    void Advance();
    // The picture file at `position` of the show's order.
    std::string PictureFile(std::int32_t position) const;
    // The caption of the picture on the screen, where captions are asked
    // for; none while nothing is shown.
    void ShowCaption();
    // Empties the password box, overwriting what was typed into it. After
    // each attempt, whatever checks it, and whenever the prompt closes;
    // a copy taken with txtPassword.Text() is the taker's to
    // platform::wipe.
    void wipeTyped();
    // Whether only a password ends the show: a stored one, or the login
    // password.
    bool PasswordRequired() const;
    void LoadStoredPassword();
    // OK with the login password: the prompt waits for PAM's answer.
    void CheckLoginPassword();
    void PlacePasswordPrompt();

    saver::ChangeInterval interval_;
    // The primary's picture on its way; where in the show's order the
    // change under way started.
    saver::Coming coming_;
    std::int32_t changeIndex_ = 0;
    saver::ShowOrder order_;
    // The picture on the screen's file, by its name in File1.
    std::string shownFile_;
    std::unique_ptr<saver::Caption> caption_;
    saver::Blanking blanking_;
    std::unique_ptr<platform::ScreenLock> lock_;
    std::unique_ptr<saver::Embedding> embedding_;
    std::unique_ptr<saver::LoginPassword> login_;
    std::unique_ptr<saver::Monitors> monitors_;
};
