// What the drive list offers and which drive a path lies on; what the
// directory list shows and how a person opens a directory in it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "MountTable.h"
#include "toolkit/DirListBox.h"
#include "toolkit/DriveListBox.h"
#include "toolkit/Paths.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory that goes even when it holds names that are not
// UTF-8, which QTemporaryDir cannot remove.
struct ByteNamedTemp {
    // This body runs before the member dir is destroyed, so the tree is gone by the time
    // QTemporaryDir tries to remove it. The overload with an error code is used so that a failed
    // removal does not throw out of a destructor.
    ~ByteNamedTemp() {
        std::error_code ignored;
        fs::remove_all(dir.path().toStdString(), ignored);
    }
    // Symbolic links are resolved, so that a temporary directory reached through a link still
    // compares equal to resolved paths.
    std::string path() const { return fs::canonical(dir.path().toStdString()).string(); }
    QTemporaryDir dir;
};

// Each line tries one rule. A disk counts by its place: /mnt, /media and /run/media are offered,
// /home and /boot/efi are not. A network file system counts in /srv or in a home, but not
// elsewhere under /run. A tmpfs is left out even below /mnt.
TEST(DriveList, OffersTheRootThenRemovableAndNetworkFileSystems) {
    const std::string mounts =
        "sysfs /sys sysfs rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "udev /dev devtmpfs rw 0 0\n"
        "/dev/sda2 / ext4 rw 0 0\n"
        "/dev/sda1 /boot/efi vfat rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "tmpfs /mnt/ram tmpfs rw 0 0\n"
        "/dev/loop3 /snap/core/1234 squashfs ro 0 0\n"
        "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw 0 0\n"
        "/dev/sdb1 /media/anna/USB\\040STICK vfat rw 0 0\n"
        "/dev/sdc1 /run/media/bob/CARD exfat rw 0 0\n"
        "/dev/sdd1 /mnt ext4 rw 0 0\n"
        "/dev/sdd1 /mnt ext4 rw 0 0\n"
        "nas:/photos /srv/photos nfs4 rw 0 0\n"
        "//nas/share /home/anna/share cifs rw 0 0\n"
        "anna@host:/pics /home/anna/remote fuse.sshfs rw 0 0\n"
        "nas:/x /run/nfs-internal nfs rw 0 0\n"
        "/dev/sde1 /home ext4 rw 0 0\n"
        "broken line\n";
    // The root comes first, the others follow sorted by path, not in the table's order. \040 is
    // the table's octal escape for a space, /mnt is listed twice but offered once, and the line
    // with too few fields is skipped.
    EXPECT_EQ(toolkit::pickableDrives(mounts),
              (std::vector<std::string>{"/", "/home/anna/remote", "/home/anna/share",
                                        "/media/anna/USB STICK", "/mnt", "/run/media/bob/CARD",
                                        "/srv/photos"}));
    EXPECT_EQ(toolkit::pickableDrives(""), std::vector<std::string>{"/"}) << "always the root";
}

TEST(DriveList, ADriveNamedInLatin1KeepsItsBytesAndShowsWithAReplacementCharacter) {
    ByteNamedTemp temp;
    // The byte fc is ü in Latin-1 but not valid UTF-8 here. The escape ends at the h, which is no
    // hex digit.
    const std::string stick = temp.path() + "/Fr\xfchling";
    fs::create_directories(stick + "/2009");
    // The mount table gives such a name as its raw bytes.
    const std::string mounts = "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + stick + " nfs rw 0 0\n";
    EXPECT_EQ(toolkit::pickableDrives(mounts), (std::vector<std::string>{"/", stick}));
    // The table is set before the list box is made, so that the box finds the stick among its
    // drives.
    fixtures::setMountTable(mounts);

    toolkit::DriveListBox drives(nullptr);
    // A path below the mount point selects the drive and becomes its current directory, without
    // the slash at its end.
    drives.setDrive(stick + "/2009/");
    EXPECT_EQ(drives.Drive().root, stick);
    EXPECT_EQ(drives.Drive().currentDirectory, stick + "/2009") << "its current directory kept";
    EXPECT_EQ(drives.combo()->currentText(), toolkit::displayText(stick));
    EXPECT_TRUE(drives.combo()->currentText().endsWith(QStringLiteral("/Fr\ufffdhling")));
    // The table outlives this test, so the real one is put back for those that run after it in the
    // same process. A failed EXPECT above does not leave the test, so this line is still reached.
    fixtures::useRealMountTable();
}

// A mount point matches whole path components only: /media/anna/USB2 begins with the text
// /media/anna/USB but lies on "/". Where mount points are nested, the inner one wins.
TEST(DriveList, APathLiesOnTheDriveWithTheLongestMatchingMountPoint) {
    const std::vector<std::string> roots{"/", "/media/anna/USB", "/media/anna/USB/inner", "/mnt"};
    struct Case {
        const char* path;
        const char* drive;
    } cases[] = {
        {"/", "/"},
        {"/home/anna", "/"},
        {"/media/anna/USB", "/media/anna/USB"},
        {"/media/anna/USB/a/b", "/media/anna/USB"},
        {"/media/anna/USB/inner/c", "/media/anna/USB/inner"},
        {"/media/anna/USB2", "/"},
        {"/mntx", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(toolkit::driveOf(c.path, roots), c.drive) << c.path;
}

TEST(DirList, ShowsTheAncestorsAndSubdirectoriesAndOpensOneOnEnterOrDoubleClick) {
    QTemporaryDir temp;
    const std::string root = fs::canonical(temp.path().toStdString()).string();
    fs::create_directories(root + "/b/inner");
    fs::create_directories(root + "/A");
    fs::create_directories(root + "/.hidden");
    std::ofstream(root + "/file.jpg") << "x";

    toolkit::DirListBox list(nullptr);
    list.setPath(root);
    std::vector<std::string> shown;
    for (int i = 0; i < list.list()->count(); ++i) {
        shown.push_back(list.list()->item(i)->text().trimmed().toStdString());
    }
    // The slashes in root give the row of root itself. For /tmp/x that is 2: rows 0 to 2 are "/",
    // tmp and x, and A and b follow as rows 3 and 4, five in all. The hidden directory and the
    // file get no row.
    const auto depth = static_cast<std::size_t>(std::count(root.begin(), root.end(), '/'));
    ASSERT_EQ(shown.size(), depth + 1 + 2) << "the root, each ancestor, then A and b";
    EXPECT_EQ(shown.front(), "/");
    EXPECT_EQ(shown[depth], fs::path(root).filename().string());
    EXPECT_EQ(shown[depth + 1], "A");
    EXPECT_EQ(shown[depth + 2], "b");
    EXPECT_EQ(list.list()->currentRow(), static_cast<int>(depth)) << "the path itself is current";

    // The counter is hooked up after the first setPath, so it counts just the two openings below;
    // moving the current row must add nothing.
    int changes = 0;
    list.onChange = [&] { ++changes; };
    list.list()->setCurrentRow(static_cast<int>(depth + 2));
    EXPECT_EQ(list.Path(), root) << "choosing alone opens nothing";
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(list.list(), &enter);
    EXPECT_EQ(list.Path(), root + "/b");
    // Opening b has only added rows below root's, so row depth - 1 is still root's parent.
    emit list.list()->itemDoubleClicked(list.list()->item(static_cast<int>(depth - 1)));
    EXPECT_EQ(list.Path(), fs::path(root).parent_path().string()) << "an ancestor opens too";
    EXPECT_EQ(changes, 2);
}

TEST(DirList, ListsNamesThatAreNotUtf8WithAReplacementCharacterAndOpensThemByTheirBytes) {
    ByteNamedTemp temp;
    const std::string root = temp.path();
    // Neither name is valid UTF-8: e9 would need two further bytes after it, and ff and fe never
    // occur in UTF-8 at all.
    const std::string latin1 = root + "/caf\xe9", bytes = root + "/caf\xe9/\xff\xfe";
    fs::create_directories(bytes);
    fs::create_directories(root + "/Zoo");

    toolkit::DirListBox list(nullptr);
    list.setPath(root);
    const auto depth = static_cast<int>(std::count(root.begin(), root.end(), '/'));
    ASSERT_EQ(list.list()->count(), depth + 1 + 2);
    // By bytes Z (5a) would come before c (63); the list sorts without regard to case.
    EXPECT_EQ(list.list()->item(depth + 1)->text().trimmed(), QStringLiteral("caf\ufffd"))
        << "sorted as it shows: c before Z";
    EXPECT_EQ(list.list()->item(depth + 2)->text().trimmed(), QStringLiteral("Zoo"));

    list.list()->setCurrentRow(depth + 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(list.list(), &enter);
    EXPECT_EQ(list.Path(), latin1) << "the bytes, not what shows";
    // The opened directory is now the last of the ancestors, at row depth + 1, and its one
    // subdirectory follows. That makes depth + 2 rows down to it and one more below. Each of the
    // two bad bytes shows as a replacement character of its own.
    ASSERT_EQ(list.list()->count(), depth + 2 + 1);
    EXPECT_EQ(list.list()->item(depth + 1)->text().trimmed(), QStringLiteral("caf\ufffd"));
    EXPECT_EQ(list.list()->item(depth + 2)->text().trimmed(), QStringLiteral("\ufffd\ufffd"));
    emit list.list()->itemDoubleClicked(list.list()->item(depth + 2));
    EXPECT_EQ(list.Path(), bytes);
    // Two different names can show alike once their bytes are replaced, so the text of a row is
    // not enough to open it by. Going back up has to give the byte e9 again.
    emit list.list()->itemDoubleClicked(list.list()->item(depth + 1));
    EXPECT_EQ(list.Path(), latin1) << "its ancestors open by their bytes too";
}

}  // namespace
