// The drive list: the mounted file systems a person would pick pictures from.
//
// Here a drive is a mount point. The root file system is always the first
// drive (the one the programs call "C:"); after it come the removable and
// network file systems: whatever is mounted below /media, /run/media or
// /mnt, and network shares (NFS, SMB, sshfs, ...) wherever they are mounted.
// Kernel and memory file systems (/proc, /sys, tmpfs, ...) are never drives.
//
// A path lies on the listed drive whose mount point is its longest leading
// part; every path lies on some drive, since "/" is one.
//
// Each drive has a current directory. It is the last directory the list was
// set to on that drive (setDrive with a path), so that moving the directory
// list onto another drive and back, or loading a path that lies on another
// drive, keeps the directory the person was in. A drive the list was never
// set to on has the working directory as its current directory when the
// working directory lies on it, else its mount point.
#pragma once

#include <QComboBox>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/Control.h"

namespace toolkit {

// A drive as the list hands it out: where it is mounted and its current
// directory at the time it was asked for. Setting a directory list's Path to
// it moves the list to that current directory.
struct DriveSpec {
    std::string root;
    std::string currentDirectory;
};

class DriveListBox : public QObject, public Control {
    Q_OBJECT
  public:
    // Lists the drives and starts at the drive of the working directory.
    explicit DriveListBox(QWidget* container);

    // The chosen drive, with its current directory.
    DriveSpec Drive() const;
    // Chooses the drive that `path` (absolute, or relative to the working
    // directory) lies on and makes `path` that drive's current directory.
    // Choosing a drive other than the present one raises Change inside the
    // setting. The list of drives is read afresh first, so a file system
    // mounted since the list was filled can be chosen.
    void setDrive(const std::string& path);
    // Chooses the drive mounted at `root`, as a bare drive is chosen: its
    // current directory stays what it was. Raises Change as setDrive does.
    void chooseDrive(const std::string& root);

    // Raised when the chosen drive changes, by the user or by setDrive.
    std::function<void()> onChange;

    // The drives the list shows, mount points in the order shown.
    std::vector<std::string> drives() const;
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

  private:
    class Combo;
    // Reads the drives again, keeping the chosen one in the list even when it
    // has gone, so the box never changes its choice by itself.
    void refresh();
    void picked(int index);
    // Shows `root` as chosen, then raises Change unless it already was.
    void select(const std::string& root);
    void choose(const std::string& root);

    std::vector<std::string> roots_;
    std::string chosen_;
    std::map<std::string, std::string> currentDirectories_;
};

// The drives a person would pick from in the mount table `mounts` (the
// text of /proc/self/mounts): "/" first, then the others sorted by mount
// point, each once.
std::vector<std::string> pickableDrives(const std::string& mounts);

// The drives now mounted, from the mount table in use.
std::vector<std::string> mountedDrives();

// Where mountedDrives takes the mount table's text from: /proc/self/mounts,
// unless another source is set (a test's table); an empty one goes back to
// /proc/self/mounts.
void setMountTableSource(std::function<std::string()> source);

// The listed drive in `roots` that `path` (absolute and normal) lies on.
std::string driveOf(const std::string& path, const std::vector<std::string>& roots);

// Whether `drive` can be used now: the root file system always; any other
// drive while it is still mounted and its mount point can be opened.
bool driveReady(const std::string& root);

}  // namespace toolkit
