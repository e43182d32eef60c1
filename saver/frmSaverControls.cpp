// The saver's form, its controls: where each sits on the form and which
// handler each of their events calls, as a form's designer keeps them apart
// from its code.
#include <QApplication>
#include <QWidget>

#include "Pointer.h"
#include "ScreenLock.h"
#include "ScreenSaverFlag.h"
#include "saver/Monitors.h"
#include "saver/frmSaver.h"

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
    txtPassword.onKeyPress = [this](std::int16_t& key) { txtPassword_KeyPress(key); };
    cmdOK.onClick = [this] { cmdOK_Click(); };
    cmdCancel.onClick = [this] { cmdCancel_Click(); };
    ConnectBlanking();

    // The pointer is blank over the saver's windows while the counter is
    // below 0.
    platform::setPointerVisibilityListener([this](bool visible) {
        if (lock_) lock_->setPointerVisible(visible);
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

void frmSaver::ConnectBlanking() {
    blanking_.seconds = [this] { return PictureDir.empty() ? 0 : Show.blankAfterSeconds; };
    blanking_.mayBlank = [this] { return !fraPassword.Visible(); };
    blanking_.hidePictures = [this](bool hidden) {
        setPicturesHidden(hidden);
        monitors_->setPicturesHidden(hidden);
        ShowCaption();
    };
    blanking_.restartInterval = [this] { interval_.set(interval_.ms()); };
    blanking_.ownsMonitors = [this] { return !embedding_; };
}
