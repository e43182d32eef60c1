#include "toolkit/DirListBox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "Error.h"
#include "toolkit/FileListBox.h"
#include "toolkit/Paths.h"
#include "toolkit/Step.h"

namespace toolkit {
namespace {
// Each row's directory, as bytes: a name that is not UTF-8 shows with a
// replacement character, and only these bytes open it again.
constexpr int PathRole = Qt::UserRole;

QByteArray bytesOf(const std::string& path) {
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()));
}

// The names of the subdirectories of `dir` (symbolic links to directories
// among them), hidden ones left out, sorted as the file list sorts.
std::vector<std::string> subdirectories(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    std::vector<std::string> names;
    if (!d) return names;
    const int fd = dirfd(d.get());
    while (const dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;  // hidden, and . and ..
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end(), fileNameLess);
    return names;
}
}  // namespace

std::string normalDirectory(const std::string& path) {
    const std::string normal = absolutePath(path);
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
    if (!item) return;
    const QByteArray path = item->data(PathRole).toByteArray();
    setPath(std::string(path.constData(), static_cast<std::size_t>(path.size())));
}

bool DirListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list() && event->type() == QEvent::Show && iconsPending_) showIcons();
    if (watched == list() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Dispatch([this] { open(list()->currentItem()); });
            return true;
        }
    }
    return false;
}

void DirListBox::showIcons() {
    iconsPending_ = false;
    QListWidget* l = list();
    const QIcon closed = l->style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon opened = l->style()->standardIcon(QStyle::SP_DirOpenIcon);
    for (int row = 0; row < l->count(); ++row) {
        l->item(row)->setIcon(row < ancestors_ ? opened : closed);
    }
}

void DirListBox::fill() {
    QListWidget* l = list();
    l->clear();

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
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + displayText(name), l);
        item->setData(PathRole, bytesOf(dir));
        current = item;
        ++depth;
    }
    const std::string parent = path_ == "/" ? "" : path_;
    for (const std::string& sub : subdirectories(path_)) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + displayText(sub), l);
        item->setData(PathRole, bytesOf(parent + "/" + sub));
    }
    l->setCurrentItem(current);
    ancestors_ = static_cast<int>(chain.size());
    // The folder icons come once the list shows: a list that never shows,
    // as the saver's, never reads the icon theme (most of a megabyte).
    if (l->isVisible()) {
        showIcons();
    } else {
        iconsPending_ = true;
    }
}

}  // namespace toolkit
