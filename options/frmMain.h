// The options window: the picture directory, the seconds between pictures
// and the saver's unlock password, typed twice.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/CheckBox.h"
#include "toolkit/CommandButton.h"
#include "toolkit/DirListBox.h"
#include "toolkit/DriveListBox.h"
#include "toolkit/Form.h"
#include "toolkit/Frame.h"
#include "toolkit/Label.h"
#include "toolkit/TextBox.h"

class frmMain : public toolkit::Form {
    Q_OBJECT
  public:
    frmMain();
    // Overwrites the password as loaded.
    ~frmMain() override;

    // Loads the stored settings and password into the controls. Reports
    // nothing: whatever cannot be read leaves its control as designed.
    void Form_Load() override;
    // Centred on the screen.
    void ShowForm() override;

    // The controls, containers before what they hold.
    toolkit::Frame Frame1;
    toolkit::DriveListBox Drive1;
    toolkit::DirListBox Dir1;
    toolkit::Frame Frame2;
    toolkit::TextBox txtTime;
    toolkit::Label Label2;
    toolkit::Frame Frame3;
    toolkit::CheckBox chkPassword;
    toolkit::TextBox txtPassword;
    toolkit::TextBox txtReEnter;
    toolkit::CommandButton cmdOK;
    toolkit::CommandButton cmdCancel;

    // True from the first change of either password box's text, by loading
    // or by typing; only then does OK write the password file.
    bool PasswordChanged = false;
    // True from the first change of either box's text once loaded: only
    // then does OK write what the boxes hold. Untouched, it writes the
    // password as it was read, which may be longer than the boxes take.
    bool PasswordTyped = false;

    // The event handlers of the controls, public for the tests that drive
    // them.
    void chkPassword_Click();
    void Dir1_Change();
    void Drive1_Change();
    void txtTime_KeyPress(std::int16_t& keyAscii);
    void txtPassword_KeyPress(std::int16_t& keyAscii);
    void txtReEnter_KeyPress(std::int16_t& keyAscii);
    void txtPassword_Change();
    void txtReEnter_Change();
    // Saves the settings and a changed password, then unloads the window.
    // Passwords that differ while the box is checked keep the window open.
    // Checked with nothing typed and no password file at all, it writes the
    // empty password, so the saver asks for none rather than refuse.
    void cmdOK_Click();
    // Unloads the window; nothing is saved.
    void cmdCancel_Click();

  protected:
    // A dialog's own background, not the saver's black canvas.
    void paintEvent(QPaintEvent* event) override;

  private:
    // The window as designed: its title, border, size and font.
    void SetUpWindow();
    // Each control at its place and size, in twips, as designed.
    void PlaceControls();
    // Frames drawn with their captions on the border.
    void FrameCaptions();
    // Tab goes through the controls in the order they are laid out.
    void SetTabOrder();
    // The controls' events run their handlers.
    void ConnectHandlers();

    // The password as the file held it, whole.
    std::string loadedPassword_;
};
