/*
 * Turns the text of a mount table into a list of mount points and keeps a combo box in step with
 * it. The table's text goes through pickableDrives into roots_, whose order is that of the combo's
 * rows, so a row number also indexes roots_. The user's picks arrive through picked and the
 * program's through select; both end in choose, which stores the drive and raises onChange. Drive
 * looks up the directory only when asked.
 */
#include "toolkit/DriveListBox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSignalBlocker>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "toolkit/Paths.h"
#include "toolkit/Step.h"

namespace toolkit {
namespace {

// Handed out by reference, so setMountTableSource assigns the same object that readMountTable
// tests.
std::function<std::string()>& mountTableSource() {
    static std::function<std::string()> source;
    return source;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool startsWith(std::string_view text, std::string_view front) {
    return text.substr(0, front.size()) == front;
}

// Whether `path` is `root` or lies below it.
bool under(const std::string& path, const std::string& root) {
    // The slash test below would fail for "/": in "/home" the character at index 1 is 'h'.
    if (root == "/") return true;
    // The slash keeps "/media2" from counting as below "/media". Equal paths are settled first, so
    // the index is within `path`.
    return path == root || (startsWith(path, root) && path[root.size()] == '/');
}

// The mount table writes blanks, tabs, newlines and backslashes in names as
// three octal digits after a backslash.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte (\377 is 255). A backslash
        // without three such digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isNetworkType(const std::string& type) {
    static const std::set<std::string> network{
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "ncpfs",
        "afs",
        "ceph",
        "glusterfs",
        "davfs",
        "9p",
        "fuse.sshfs",
        "sshfs",
        "fuse.davfs2",
        "fuse.rclone",
        "fuse.s3fs",
        "fuse.glusterfs",
        "fuse.smbnetfs",
    };
    return network.count(type) != 0;
}

// File systems that hold no files a person keeps: the kernel's views,
// memory file systems and the read-only images package managers mount.
bool isSystemType(const std::string& type) {
    static const std::set<std::string> system{
        "proc",        "sysfs",      "tmpfs",         "devtmpfs",   "devpts",
        "ramfs",       "cgroup",     "cgroup2",       "securityfs", "pstore",
        "efivarfs",    "bpf",        "debugfs",       "tracefs",    "configfs",
        "fusectl",     "mqueue",     "hugetlbfs",     "autofs",     "binfmt_misc",
        "rpc_pipefs",  "nsfs",       "selinuxfs",     "squashfs",   "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "overlay",
    };
    return system.count(type) != 0;
}

bool isPickable(const std::string& mountPoint, const std::string& type) {
    if (mountPoint.empty() || mountPoint[0] != '/' || isSystemType(type)) return false;
    for (const char* top : {"/proc", "/sys", "/dev"}) {
        if (under(mountPoint, top)) return false;
    }
    // A share mounted at /home/me/nas passes, one below /run/user does not.
    if (isNetworkType(type)) return !under(mountPoint, "/run") || under(mountPoint, "/run/media");
    // Other types count only here: ext4 on /mnt/usb passes, on /home it does not.
    for (const char* removable : {"/media", "/run/media", "/mnt"}) {
        if (under(mountPoint, removable)) return true;
    }
    return false;
}

std::string readMountTable() {
    if (const auto& source = mountTableSource()) return source();
    std::ifstream in("/proc/self/mounts");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> pickableDrives(const std::string& mounts) {
    std::set<std::string> found;
    std::istringstream lines(mounts);
    for (std::string line; std::getline(lines, line);) {
        // Fields are split at blanks before unescaping, or a mount point with a blank in its name
        // would break in two.
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type)) continue;
        mountPoint = cleanPath(unescapeMountField(mountPoint));
        // "/" is held back because it goes in front below; the set sorts the rest and drops
        // repeats.
        if (mountPoint != "/" && isPickable(mountPoint, type)) found.insert(mountPoint);
    }
    std::vector<std::string> drives{"/"};
    drives.insert(drives.end(), found.begin(), found.end());
    return drives;
}

std::vector<std::string> mountedDrives() { return pickableDrives(readMountTable()); }

void setMountTableSource(std::function<std::string()> source) {
    mountTableSource() = std::move(source);
}

std::string driveOf(const std::string& path, const std::vector<std::string>& roots) {
    std::string best = "/";
    for (const auto& root : roots) {
        // For "/media/usb/a", "/media" (6 characters) replaces "/", then "/media/usb" (10)
        // replaces that.
        if (under(path, root) && root.size() > best.size()) best = root;
    }
    return best;
}

bool driveReady(const std::string& root) {
    if (root == "/") return true;
    const auto now = mountedDrives();
    // The directory may outlast its mount, so the table is asked before the directory itself.
    if (std::find(now.begin(), now.end(), root) == now.end()) return false;
    return isDirectory(root) && access(root.c_str(), R_OK | X_OK) == 0;
}

// Reads the drives again each time the list drops down, so a stick plugged
// in while the window is open shows up.
class DriveListBox::Combo : public QComboBox {
  public:
    Combo(QWidget* parent, DriveListBox* owner) : QComboBox(parent), owner_(owner) {}
    void showPopup() override {
        owner_->refresh();
        QComboBox::showPopup();
    }

  private:
    DriveListBox* owner_;
};

DriveListBox::DriveListBox(QWidget* container) : Control(new Combo(container, this)) {
    combo()->setEditable(false);
    const std::string here = absolutePath(workingDirectory());
    roots_ = mountedDrives();
    // Set before refresh, which would otherwise insert the still empty chosen_ as a drive.
    chosen_ = driveOf(here, roots_);
    refresh();
    connect(combo(), &QComboBox::currentIndexChanged, this, [this](int index) { picked(index); });
}

std::vector<std::string> DriveListBox::drives() const { return roots_; }

DriveSpec DriveListBox::Drive() const {
    auto remembered = currentDirectories_.find(chosen_);
    // A remembered directory that is gone is skipped but not forgotten, so it counts again if it
    // comes back.
    if (remembered != currentDirectories_.end() && isDirectory(remembered->second)) {
        return {chosen_, remembered->second};
    }
    const std::string here = absolutePath(workingDirectory());
    return {chosen_, driveOf(here, roots_) == chosen_ ? here : chosen_};
}

void DriveListBox::setDrive(const std::string& path) {
    const std::string target = absolutePath(path);
    refresh();
    const std::string root = driveOf(target, roots_);
    // Stored before select, so an onChange handler that calls Drive gets the new directory. On the
    // drive already chosen, only this entry changes and onChange stays quiet.
    currentDirectories_[root] = target;
    select(root);
}

void DriveListBox::chooseDrive(const std::string& root) {
    refresh();
    select(driveOf(absolutePath(root), roots_));
}

void DriveListBox::select(const std::string& root) {
    if (root == chosen_) return;
    {
        // Unblocked, the index change would reach picked and raise onChange once more than the
        // choose below. The block ends before the handler runs.
        const QSignalBlocker quiet(combo());
        const auto at = std::find(roots_.begin(), roots_.end(), root);
        combo()->setCurrentIndex(static_cast<int>(at - roots_.begin()));
    }
    choose(root);
}

void DriveListBox::refresh() {
    std::vector<std::string> roots = mountedDrives();
    if (std::find(roots.begin(), roots.end(), chosen_) == roots.end()) {
        // Searching from the second element keeps "/" first: "/media/b" goes between "/media/a"
        // and "/media/c".
        roots.insert(std::upper_bound(roots.begin() + 1, roots.end(), chosen_), chosen_);
    }
    roots_ = std::move(roots);
    // Clearing and refilling move the current index; picked would take those moves for the user's
    // choice.
    const QSignalBlocker quiet(combo());
    combo()->clear();
    for (const auto& root : roots_) combo()->addItem(displayText(root));
    const auto at = std::find(roots_.begin(), roots_.end(), chosen_);
    combo()->setCurrentIndex(static_cast<int>(at - roots_.begin()));
}

void DriveListBox::picked(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= roots_.size()) return;
    if (roots_[index] == chosen_) return;
    choose(roots_[index]);
}

void DriveListBox::choose(const std::string& root) {
    // Copied first: the handler then sees the new drive, and `root`, which may refer into roots_,
    // is not needed once a handler refreshes that list.
    chosen_ = root;
    if (onChange) Dispatch(onChange);
}

}  // namespace toolkit
