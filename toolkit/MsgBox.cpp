#include "toolkit/MsgBox.h"

#include <QMessageBox>

#include "toolkit/App.h"

namespace toolkit {
namespace {

class QtMessageBoxes : public MessageBoxService {
  public:
    void show(const std::string& prompt, int style, const std::string& title) override {
        QMessageBox box;
        box.setWindowTitle(QString::fromStdString(title));
        box.setText(QString::fromStdString(prompt));
        switch (style & 0x70) {
            case vbCritical:
                box.setIcon(QMessageBox::Critical);
                break;
            case vbExclamation:
                box.setIcon(QMessageBox::Warning);
                break;
            case vbInformation:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        box.setStandardButtons(QMessageBox::Ok);
        // Above the saver's full-screen window, which stays above all others.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    }
};

MessageBoxService* installed = nullptr;
}  // namespace

void MsgBox(const std::string& prompt, int style, const std::string& title) {
    static QtMessageBoxes qt;
    MessageBoxService& service = installed ? *installed : qt;
    service.show(prompt, style, title.empty() ? appTitle() : title);
}

void setMessageBoxService(MessageBoxService* service) { installed = service; }

MessageBoxRecorder::MessageBoxRecorder() { setMessageBoxService(this); }
MessageBoxRecorder::~MessageBoxRecorder() { setMessageBoxService(nullptr); }

void MessageBoxRecorder::show(const std::string& prompt, int style, const std::string& title) {
    shown.push_back({prompt, style, title});
    if (whileShown) whileShown(shown.back());
}

}  // namespace toolkit
