/*
 * Routes message boxes through a replaceable service, with a Qt one as the fallback. MsgBox
 * settles the title, then calls the installed service or the fallback, which builds its box with
 * makeMessageBox and runs it modally. The installed pointer is shared state without a lock.
 */
#include "toolkit/MsgBox.h"

#include <QMessageBox>

#include "toolkit/App.h"

namespace toolkit {
namespace {

class QtMessageBoxes : public MessageBoxService {
  public:
    void show(const std::string& prompt, int style, const std::string& title) override {
        makeMessageBox(prompt, style, title)->exec();
    }
};

MessageBoxService* installed = nullptr;
}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const std::string& prompt, int style,
                                            const std::string& title) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QString::fromStdString(title));
    box->setText(QString::fromStdString(prompt));
    // Masks out the icon bits, so other flags don't disturb the choice: 52 & 0x70 is 48, the
    // warning icon. Values matching no case leave the box without an icon.
    switch (style & 0x70) {
        case vbCritical:
            box->setIcon(QMessageBox::Critical);
            break;
        case vbExclamation:
            box->setIcon(QMessageBox::Warning);
            break;
        case vbInformation:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

void MsgBox(const std::string& prompt, int style, const std::string& title) {
    static QtMessageBoxes qt;
    MessageBoxService& service = installed ? *installed : qt;
    service.show(prompt, style, title.empty() ? appTitle() : title);
}

void setMessageBoxService(MessageBoxService* service) { installed = service; }

}  // namespace toolkit
