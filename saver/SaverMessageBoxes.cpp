#include "saver/SaverMessageBoxes.h"

#include <QMessageBox>
#include <QTimer>

#include "ScreenLock.h"
#include "toolkit/App.h"

namespace saver {
namespace {
QRect centred(QSize size) {
    QRect box(QPoint(), size);
    box.moveCenter(toolkit::screenGeometry().center());
    return box;
}
}  // namespace

void SaverMessageBoxes::show(const std::string& prompt, int style, const std::string& title) {
    auto box = toolkit::makeMessageBox(prompt, style, title);
    if (lock_.engaged()) {
        QMessageBox* shown = box.get();
        lock_.holdAbove(shown, centred(shown->sizeHint()));
        // The box settles its size as it is shown; it is centred again then.
        QTimer::singleShot(0, shown, [this, shown] { lock_.holdAbove(shown, centred(shown->size())); });
    }
    box->exec();
    lock_.letGo(box.get());
}

}  // namespace saver
