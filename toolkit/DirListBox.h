// The directory list: its Path is a directory that exists, in normal form;
// it shows the path's ancestors and subdirectories. Paths are the file
// system's bytes, UTF-8 or not; a name is decoded only to be shown, with
// U+FFFD for what cannot be, and a row opens by its bytes.
#pragma once

#include <QListWidget>
#include <functional>
#include <string>

#include "toolkit/Control.h"
#include "toolkit/DriveListBox.h"

namespace toolkit {

class DirListBox : public QObject, public Control {
    Q_OBJECT
  public:
    // Starts at the process's working directory.
    explicit DirListBox(QWidget* container);

    // The directory, absolute, without a trailing slash except at the root.
    const std::string& Path() const { return path_; }
    // Moves the list to `path` (absolute, or relative to the working
    // directory). A path that differs from the present one raises Change
    // inside the setting. Throws platform::Error(PathNotFound) when it is
    // not an existing directory; the list then stays where it was.
    void setPath(const std::string& path);
    // Moves the list to the drive's current directory, as above. Throws
    // platform::Error(DeviceUnavailable) when the drive is not ready (no
    // longer mounted, or its mount point cannot be opened).
    void setPath(const DriveSpec& drive);

    std::function<void()> onChange;

    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fill();
    // Gives the rows their icons: an open folder for the path and its
    // ancestors, a closed one for its subdirectories.
    void showIcons();
    void open(QListWidgetItem* item);

    std::string path_;
    // How many rows are the path and its ancestors.
    int ancestors_ = 0;
    bool iconsPending_ = false;
};

// `path` made absolute and normal: no "." or ".." parts, no doubled or
// trailing slash except the root itself ("/.." is "/"), its bytes otherwise
// kept. Throws platform::Error(PathNotFound) when it names no existing
// directory.
std::string normalDirectory(const std::string& path);

}  // namespace toolkit
