/*
 * Fills a temporary folder with files, links and folders, points the toolkit's file and directory
 * lists at it and compares the rows with what is expected. The fixture makes a fresh folder for
 * each test and removes it afterwards by bytes, since names here need not be UTF-8. The tests of
 * lists read ahead change the folder between listFilesAhead and setPath, so the order of those
 * calls is what they are about. Where permissions matter, the steps run as Nobody, because the
 * superuser would read a closed folder regardless.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Error.h"
#include "ErrorNumber.h"
#include "UnprivilegedUser.h"
#include "toolkit/DirListBox.h"
#include "toolkit/FileListBox.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, closed at the end of the statement, so the file is there with its
// byte before the next step looks. A new name also changes the times of the folder it is in.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

class Lists : public ::testing::Test {
  protected:
    void SetUp() override { root = fs::path(dir.path().toStdString()); }
    // Qt cannot remove names that are not UTF-8.
    void TearDown() override { fs::remove_all(root); }
    QTemporaryDir dir;
    fs::path root;
};

TEST_F(Lists, FileListHoldsVisibleFilesSortedAsAPersonReadsThem) {
    for (const char* name :
         {"b.jpg", "A.png", "a.png", "C.gif", ".hidden.jpg", "10.jpg", "9.jpg"}) {
        touch(root / name);
    }
    fs::create_directory(root / "subdir");
    // A link to a file is listed under its own name; one that leads nowhere is left out.
    fs::create_symlink(root / "b.jpg", root / "link.jpg");
    fs::create_symlink(root / "missing", root / "dangling.jpg");

    toolkit::FileListBox files;
    files.setPath(root.string());
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < files.ListCount(); ++i) names.push_back(files.List(i));
    // Digits compare as characters, so "10.jpg" comes before "9.jpg". Case decides only between
    // names otherwise equal: "A.png" before "a.png", yet both before "b.jpg".
    EXPECT_EQ(names, (std::vector<std::string>{"10.jpg", "9.jpg", "A.png", "a.png", "b.jpg",
                                               "C.gif", "link.jpg"}));
}

TEST_F(Lists, FileListKeepsNamesThatAreNotUtf8AsBytesAndSortsThemAsTheyShow) {
    // Latin-1 "été.jpg", the bytes ff fe, and UTF-8 names of other letters.
    const std::vector<std::string> names{"apple.jpg",
                                         "zebra.jpg",
                                         "\xc3\x84rger.jpg",
                                         "\xc3\xa4rger.jpg",
                                         "\xc3\x89"
                                         "clair.jpg",
                                         "\xe9t\xe9.jpg",
                                         "\xff\xfe"};
    // Made in the reverse of the expected order, so a list in the order of creation would not pass
    // by chance.
    for (auto it = names.rbegin(); it != names.rend(); ++it) touch(root / *it);

    toolkit::FileListBox files;
    files.setPath(root.string());
    std::vector<std::string> listed;
    for (std::int32_t i = 0; i < files.ListCount(); ++i) listed.push_back(files.List(i));
    // "Ärger" and "ärger" side by side, as "Apple" and "apple" would be; what
    // shows as U+FFFD after every letter.
    EXPECT_EQ(listed, names);
    for (const auto& name : listed) {
        // Opened by the very bytes the list gave: a name turned into UTF-8 on the way would find
        // no file.
        const int fd = open((root.string() + "/" + name).c_str(), O_RDONLY);
        EXPECT_GE(fd, 0) << "each name opens its file: " << name;
        if (fd >= 0) close(fd);
    }
}

TEST_F(Lists, FileListIsNotRefreshedAndFailsOnAMissingDirectory) {
    touch(root / "one.jpg");
    toolkit::FileListBox files;
    files.setPath(root.string());
    touch(root / "two.jpg");
    // two.jpg came after setPath, which read the folder once.
    EXPECT_EQ(files.ListCount(), 1);
    EXPECT_EQ(fixtures::errorNumber([&] { files.setPath((root / "gone").string()); }),
              platform::err::PathNotFound);
    // The path that failed leaves the rows of the one before. They count from 0, so with one file
    // List(1) is already past the end.
    EXPECT_EQ(files.ListCount(), 1);
    EXPECT_THROW(files.List(1), platform::Error);
}

// The first picture's list is read before the form is made: the list then
// takes it as it was read while the directory is unchanged, and reads it
// again when it has changed.
TEST_F(Lists, AFileListReadAheadIsTakenWhileItsDirectoryIsUnchanged) {
    touch(root / "a.jpg");
    const std::string path = root.string();
    // The cases share one folder and build on each other: the rename needs the b.jpg that the case
    // before it added. Keep their order.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        std::vector<std::string> listed;
    } cases[] = {
        {"unchanged", [] {}, {"a.jpg"}},
        {"a file added", [&] { touch(root / "b.jpg"); }, {"a.jpg", "b.jpg"}},
        {"a file renamed", [&] { fs::rename(root / "b.jpg", root / "c.jpg"); }, {"a.jpg", "c.jpg"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = toolkit::listFilesAhead(path);
        // Changed behind the list's back in the same tick of the clock, it
        // is still told by its change time.
        const auto stamp = fs::last_write_time(root);
        c.meanwhile();
        // Only the modification time can be put back. The system itself moves the folder's change
        // time when an entry is added or renamed, and has no call to set it.
        fs::last_write_time(root, stamp);
        toolkit::FileListBox files;
        files.setPath(path);
        std::vector<std::string> listed;
        for (int i = 0; i < files.ListCount(); ++i) listed.push_back(files.List(i));
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

std::vector<std::string> listed(const toolkit::FileListBox& files) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < files.ListCount(); ++i) names.push_back(files.List(i));
    return names;
}

// With the folders below, the list read ahead is taken while no folder read
// for it has changed: each folder's times tell, even in the same tick of
// the clock, and one passed over as unreadable is read once it can be.
TEST_F(Lists, ATreeListedAheadIsTakenWhileNoFolderOfItChanged) {
    fs::create_directories(root / "a" / "deep");
    fs::create_directories(root / "b");
    fs::create_directories(root / "shut");
    touch(root / "top.jpg");
    touch(root / "a" / "deep" / "1.jpg");
    touch(root / "shut" / "s.jpg");
    // Made after the files, since it hands the tree over as it then stands, and before the folder
    // is shut, so Nobody as its owner can shut and open it. Its destructor runs at the end of the
    // test's body, so TearDown has the superuser's rights again.
    fixtures::AsUnprivilegedUser nobody(root.string());
    ASSERT_TRUE(nobody.ok());
    fs::permissions(root / "shut", fs::perms::none);
    const std::string path = root.string();
    // A change to `folder` behind the list's back, its times put back.
    const auto quietly = [](const fs::path& folder, const std::function<void()>& change) {
        // Hides the change from a look at modification times alone. It puts back those of `folder`
        // itself, not of folders made inside it.
        const auto stamp = fs::last_write_time(folder);
        change();
        fs::last_write_time(folder, stamp);
    };
    // What a case adds stays for the next, so the expected lists grow: 2.jpg from the second case
    // is still there in the third and fourth.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool subfolders;  // as the list asks for it
        std::vector<std::string> listed;
    } cases[] = {
        {"unchanged", [] {}, true, {"top.jpg", "a/deep/1.jpg"}},
        {"a file added deep below",
         [&] { quietly(root / "a" / "deep", [&] { touch(root / "a" / "deep" / "2.jpg"); }); },
         true,
         {"top.jpg", "a/deep/1.jpg", "a/deep/2.jpg"}},
        {"a folder added below",
         [&] {
             // Making `new` alters b, while n.jpg alters only `new`, a folder that did not exist
             // when the list was read ahead. So b is the folder that has to give the change away.
             quietly(root / "b", [&] {
                 fs::create_directory(root / "b" / "new");
                 touch(root / "b" / "new" / "n.jpg");
             });
         },
         true,
         {"top.jpg", "a/deep/1.jpg", "a/deep/2.jpg", "b/new/n.jpg"}},
        {"a folder that could not be read opened",
         [&] { fs::permissions(root / "shut", fs::perms::owner_all); },
         true,
         {"top.jpg", "a/deep/1.jpg", "a/deep/2.jpg", "b/new/n.jpg", "shut/s.jpg"}},
        {"asked for without the folders below", [] {}, false, {"top.jpg"}},
    };
    for (const Case& c : cases) {
        // Read ahead anew in each case, and with the folders below even in the last one. There the
        // list asks without them, so it must not be given the longer list.
        toolkit::listFilesAhead(path, true);
        c.meanwhile();
        toolkit::FileListBox files;
        // Set ahead of the path, so that the list setPath makes already takes in the folders
        // below.
        files.setSubfolders(c.subfolders);
        files.setPath(path);
        EXPECT_EQ(listed(files), c.listed) << c.what;
    }
}

TEST_F(Lists, WithSubfoldersEachFolderFollowsItsOwnFilesInTheOrderOfNames) {
    // The Latin-1 name begins with a byte that is no UTF-8, so it shows as U+FFFD and sorts last.
    // The folders whose names begin with a dot must not be entered, though they hold files with
    // plain names.
    for (const char* folder : {"b", "b/2", "b/10", "a", ".hidden", "b/.thumbs", "\xe9t\xe9"})
        fs::create_directories(root / folder);
    for (const char* file : {"z.jpg", "A.jpg", "b/x.jpg", "b/2/y.jpg", "b/10/y.jpg", "a/1.jpg",
                             ".hidden/no.jpg", "b/.thumbs/no.jpg", "b/.no.jpg", "\xe9t\xe9/k.jpg"})
        touch(root / file);
    // Loops back up the tree and a second way into one folder: each folder
    // once, where it is first met.
    fs::create_directory_symlink("..", root / "b" / "up");
    // Leads from a back to the root, which is being walked already. Followed blindly it would give
    // a/top/a/top and so on without end.
    fs::create_directory_symlink(root, root / "a" / "top");
    // The same folder as b/2 under a name that sorts after b. As b is walked to its bottom before
    // c, y.jpg appears as b/2/y.jpg; a walk that finished one level before the next would meet c
    // first and give c/y.jpg.
    fs::create_directory_symlink("b/2", root / "c");
    // A link to nothing is neither a file nor a folder, and must not make the whole list fail.
    fs::create_symlink("missing", root / "b" / "dangling");

    toolkit::FileListBox files;
    files.setSubfolders(true);
    files.setPath(root.string());
    EXPECT_EQ(listed(files),
              (std::vector<std::string>{"A.jpg", "z.jpg", "a/1.jpg", "b/x.jpg", "b/10/y.jpg",
                                        "b/2/y.jpg", "\xe9t\xe9/k.jpg"}));
    // The names are relative to the path that was set, so joining them to it must give a file, for
    // those deep below as well.
    for (const auto& name : listed(files)) {
        EXPECT_TRUE(fs::is_regular_file(root / name)) << "each name opens its file: " << name;
    }

    // Without, the folder's own files only.
    toolkit::FileListBox flat;
    flat.setPath(root.string());
    EXPECT_EQ(listed(flat), (std::vector<std::string>{"A.jpg", "z.jpg"}));
}

TEST_F(Lists, WithSubfoldersAFolderThatCannotBeReadIsPassedOver) {
    fs::create_directories(root / "a");
    fs::create_directories(root / "b" / "inner");
    touch(root / "a" / "1.jpg");
    touch(root / "b" / "inner" / "2.jpg");
    touch(root / "c.jpg");
    fixtures::AsUnprivilegedUser nobody(root.string());
    ASSERT_TRUE(nobody.ok());
    // Without any permission b can be neither listed nor passed through, so inner/2.jpg is out of
    // reach although inner itself is still open.
    fs::permissions(root / "b", fs::perms::none);

    toolkit::FileListBox files;
    files.setSubfolders(true);
    files.setPath(root.string());
    // The folder's own c.jpg comes before a/1.jpg: files go ahead of folders whatever their names.
    EXPECT_EQ(listed(files), (std::vector<std::string>{"c.jpg", "a/1.jpg"}));
    // Opened again so that TearDown can empty it also when the tests run as a user whom
    // permissions bind.
    fs::permissions(root / "b", fs::perms::owner_all);
    // The folder itself unreadable is the path not found, as without.
    EXPECT_EQ(fixtures::errorNumber([&] { files.setPath((root / "gone").string()); }),
              platform::err::PathNotFound);
}

TEST_F(Lists, DirectoryListGivesItsPathBackInNormalForm) {
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "caf\xe9");
    fs::create_directories(root / "\xff\xfe");
    toolkit::DirListBox list(nullptr);
    int changes = 0;
    list.onChange = [&] { ++changes; };

    struct Case {
        std::string set;
        std::string path;
    } cases[] = {
        {(root / "a" / "b").string() + "/", (root / "a" / "b").string()},
        {(root / "a" / "b" / ".." / ".").string(), (root / "a").string()},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        // A name that is not UTF-8 keeps its bytes.
        {(root / "caf\xe9" / ".." / "\xff\xfe" / "." / "").string(), (root / "\xff\xfe").string()},
        {(root / "a" / "b" / ".." / ".." / "..").string(), root.parent_path().string()},
    };
    for (const auto& c : cases) {
        list.setPath(c.set);
        EXPECT_EQ(list.Path(), c.path) << c.set;
    }
    // Traced: a/b, a, /, the folder ff fe and the parent of root make five changes; the two other
    // spellings of / add none.
    EXPECT_EQ(changes, 5) << "// and /.. are the root it already shows";
    list.setPath("/");
    list.setPath("/");
    // The sixth is the step from the parent of root to /; the second call finds the path already
    // set.
    EXPECT_EQ(changes, 6) << "setting the path it has raises no Change";

    EXPECT_EQ(fixtures::errorNumber([&] { list.setPath((root / "nowhere").string()); }),
              platform::err::PathNotFound);
    // A path that fails leaves the old one in place.
    EXPECT_EQ(list.Path(), "/");
    touch(root / "file");
    // Something is there, but it is no directory, which is an error as well.
    EXPECT_THROW(list.setPath((root / "file").string()), platform::Error);
}

TEST_F(Lists, DirectoryListHasAFolderIconOnEveryRowOnceItShows) {
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "a" / "c");
    QWidget window;
    toolkit::DirListBox list(&window);
    // Set before the window shows, so these rows are filled while the list is still hidden.
    list.setPath((root / "a").string());
    const auto rowsWithoutIcon = [&] {
        int missing = 0;
        for (int row = 0; row < list.list()->count(); ++row) {
            if (list.list()->item(row)->icon().isNull()) ++missing;
        }
        return missing;
    };
    window.show();
    // Without rows none could lack an icon, and the check below would pass on an empty list.
    ASSERT_GT(list.list()->count(), 2);
    EXPECT_EQ(rowsWithoutIcon(), 0) << "shown, the rows filled before have their icons";
    list.setPath(root.string());
    EXPECT_EQ(rowsWithoutIcon(), 0) << "the rows of a path set while shown have theirs";
}

}  // namespace
