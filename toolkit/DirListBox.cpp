#include "toolkit/DirListBox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QKeyEvent>
#include <QStyle>

#include "platform/Error.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Step.h"

namespace toolkit {
namespace {
constexpr int PathRole = Qt::UserRole;

std::string workingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}
}  // namespace

std::string normalDirectory(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') absolute = workingDirectory() + "/" + absolute;
    std::string normal = QDir::cleanPath(QString::fromStdString(absolute)).toStdString();
    struct stat st {};
    if (stat(normal.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw platform::Error(platform::err::PathNotFound, "Path not found");
    }
    return normal;
}

DirListBox::DirListBox(QWidget* container) : Control(new QListWidget(container)) {
    path_ = normalDirectory(workingDirectory());
    list()->installEventFilter(this);
    // Names too long for the list are cut at its edge, as directory lists do;
    // a scroll bar across would hide the last row.
    list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list(), &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { Dispatch([&] { open(item); }); });
    fill();
}

void DirListBox::setPath(const std::string& path) {
    const std::string next = normalDirectory(path);
    if (next == path_) return;
    path_ = next;
    // A hidden list only checks and keeps its path; listing the
    // subdirectories of a large directory costs a second read of it.
    if (Visible()) fill();
    if (onChange) Dispatch(onChange);
}

void DirListBox::setPath(const DriveSpec& drive) {
    if (!driveReady(drive.root)) {
        throw platform::Error(platform::err::DeviceUnavailable, "Device unavailable");
    }
    setPath(drive.currentDirectory);
}

void DirListBox::open(QListWidgetItem* item) {
    if (item) setPath(item->data(PathRole).toString().toStdString());
}

bool DirListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Dispatch([this] { open(list()->currentItem()); });
            return true;
        }
    }
    return false;
}

void DirListBox::fill() {
    QListWidget* l = list();
    l->clear();
    const QIcon closed = l->style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon opened = l->style()->standardIcon(QStyle::SP_DirOpenIcon);

    // The ancestors from the root down to the path itself, each indented one
    // step more, then the path's subdirectories.
    std::vector<std::string> chain{"/"};
    for (std::size_t at = 1; at <= path_.size() && path_ != "/"; ++at) {
        if (at == path_.size() || path_[at] == '/') chain.push_back(path_.substr(0, at));
    }
    int depth = 0;
    QListWidgetItem* current = nullptr;
    for (const auto& dir : chain) {
        const std::string name = dir == "/" ? "/" : dir.substr(dir.find_last_of('/') + 1);
        auto* item =
            new QListWidgetItem(opened, QString(depth * 2, ' ') + QString::fromStdString(name), l);
        item->setData(PathRole, QString::fromStdString(dir));
        current = item;
        ++depth;
    }
    QDir here(QString::fromStdString(path_));
    QStringList subdirs =
        here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& sub : subdirs) {
        auto* item = new QListWidgetItem(closed, QString(depth * 2, ' ') + sub, l);
        item->setData(PathRole, here.filePath(sub));
    }
    l->setCurrentItem(current);
}

}  // namespace toolkit
