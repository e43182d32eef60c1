// The per-user registry store: types and bytes survive the file, the file is
// registry export text, damaged files are left alone, and concurrent writers
// lose nothing.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Registry.h"
#include "SettingsStore.h"
#include "TempHome.h"
#include "storage/basRegistry.h"

using namespace platform;
using fixtures::setStoredValue;
using fixtures::StoredValue;
using fixtures::storedValue;

namespace {

// Runs the registry calls on a real user.reg in a temporary home and compares their results with
// the bytes on disk. Values go in and out through setStoredValue and storedValue; handles, sizes
// and error texts are checked on the Reg calls themselves. Broken files are parameters of
// DamagedStore, each with the line its error has to name. What results cannot show is asked of the
// kernel: inotify counts opens, /proc/self/io counts bytes read, and forked children write at once
// or die in the middle of a save.
constexpr std::size_t SixteenMiB = 16u << 20;

class RegistryStore : public TempHome {};

TEST_F(RegistryStore, EveryTypeKeepsItsExactBytes) {
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Plain", REG_SZ, B("/home/anna/Pictures\0")},
        {"Quotes and backslashes", REG_SZ, B("C:\\a \"b\"\0")},
        {"Empty text", REG_SZ, B("\0")},
        {"No bytes", REG_SZ, ""},
        {"No terminator", REG_SZ, "abc"},
        {"Embedded NUL", REG_SZ, B("ab\0cd\0")},
        {"Two NULs at the end", REG_SZ, B("ab\0\0")},
        {"Line breaks", REG_SZ, B("a\r\nb\0")},
        {"UTF-8", REG_SZ,
         B("Bilder/\xC3\x9C"
           "bersicht\0")},
        {"High bytes", REG_SZ, B("\xFF\x80\x01\0")},
        {"Expandable", REG_EXPAND_SZ, B("%HOME%\0")},
        {"Binary", REG_BINARY, B("\x00\x01\xFE\xFF")},
        {"Empty binary", REG_BINARY, ""},
        {"Number", REG_DWORD, B("\x0A\x00\x00\x00")},
        {"All bits", REG_DWORD, B("\xFF\xFF\xFF\xFF")},
        {"Short number", REG_DWORD, B("\x05\x00")},
        {"Multi", REG_MULTI_SZ, B("a\0b\0\0")},
        {"Quad", REG_QWORD, B("\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"None", REG_NONE, "x"},
        {"Odd type", 0x12345678u, "y"},
        {"Long", REG_BINARY, std::string(1000, '\x5A')},
        {"", REG_SZ, B("default\0")},
        {"Name with \"quotes\" and \\", REG_SZ, B("v\0")},
    };
    // All values are written before the first is read back, so a later save that spoiled an
    // earlier value shows up too.
    for (const Case& c : cases) ASSERT_EQ(setStoredValue(c.name, c.type, c.bytes), ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredValue v = storedValue(c.name);
        EXPECT_EQ(v.status, ERROR_SUCCESS);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.bytes, c.bytes);
    }
}

TEST_F(RegistryStore, FileIsRegistryExportText) {
    ASSERT_EQ(setStoredValue("PicturePath", REG_SZ, B("/home/a \"b\"\\c\0")), ERROR_SUCCESS);
    ASSERT_EQ(setStoredValue("ChangeTime", REG_DWORD, B("\x0A\0\0\0")), ERROR_SUCCESS);
    // Quoted text implies a closing NUL, so these two bytes without one cannot stand in quotes.
    // They are written as hex(1), 1 being the number of REG_SZ, with 61 and 62 for 'a' and 'b'.
    ASSERT_EQ(setStoredValue("Cut", REG_SZ, "ab"), ERROR_SUCCESS);
    // Names match without regard to case: this replaces the data of ChangeTime, which keeps its
    // first spelling and its place before Cut. The bytes 0B 00 00 00 are little-endian and come
    // out as dword:0000000b.
    ASSERT_EQ(setStoredValue("changetime", REG_DWORD, B("\x0B\0\0\0")), ERROR_SUCCESS);

    EXPECT_EQ(readFile(registryFilePath()),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\KOVA]\n"
              "\"PicturePath\"=\"/home/a \\\"b\\\"\\\\c\"\n"
              "\"ChangeTime\"=dword:0000000b\n"
              "\"Cut\"=hex(1):61,62\n"
              "\n");
    EXPECT_EQ(registryFilePath(), configHome + "/kova/user.reg");
}

// Accepts more than the store writes itself: CRLF line ends, a comment, a key in lower case
// without a section for its parent, blanks around the equals sign and a hex value continued on the
// next line.
TEST_F(RegistryStore, ReadsAHandWrittenExportFile) {
    makeStoreDirectory();
    writeFile(registryFilePath(),
              "REGEDIT4\r\n"
              "; written by hand\r\n"
              "\r\n"
              "[hkey_current_user\\software\\kova]\r\n"
              "\"Path\" = \"/srv/pictures\"\r\n"
              "\"Blob\"=hex:01,02,\\\r\n"
              "    03,  04\r\n"
              "@=\"default\"\r\n");

    // The NUL at the end is not in the file; reading quoted text adds it.
    EXPECT_EQ(storedValue("path").bytes, B("/srv/pictures\0"));
    // Two bytes come from each line, since the backslash joins them and the blanks between the
    // digits are skipped.
    EXPECT_EQ(storedValue("Blob").bytes, "\x01\x02\x03\x04");
    // The value written as @ is the one whose name is empty.
    EXPECT_EQ(storedValue("").bytes, B("default\0"));
}

TEST_F(RegistryStore, QueryGivesTypeAndSizeAndRefusesShortBuffers) {
    ASSERT_EQ(setStoredValue("Text", REG_SZ, B("hello\0")), ERROR_SUCCESS);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only tells type and size: five letters and the NUL make 6.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);

    BYTE small[3] = {};
    // On entry the size is the buffer's room, on return the bytes needed. With 3 given and 6
    // needed the call fails, but the caller learns how much to ask for.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);

    // Cleared because the earlier calls left REG_SZ and 6 here, which would hide whether this call
    // touches the type.
    type = 0;
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, 0u) << "a missing value leaves the type alone";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStore, OpeningCreatesNothingAndCreatingMakesParents) {
    // Starts at a number that is not a result, so the check for 0 proves that a failed open clears
    // the handle.
    HKEY key = 123;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0u);
    EXPECT_FALSE(exists(configHome)) << "a read must not create the store";

    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);
    EXPECT_NE(key, 0u);
    RegCloseKey(key);
    // The parent was made along with the key, and the last path finds the same key in other case.
    for (const char* path : {"Software", basRegistry::KovaKey, "SOFTWARE\\kova"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Each path has an empty part: before the first backslash, between two of them, or after the
    // last.
    for (const char* path : {"\\Software", "Software\\\\KOVA", "Software\\"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path, &key), ERROR_BAD_PATHNAME);
        EXPECT_EQ(key, 0u);
    }
}

TEST_F(RegistryStore, HandlesThatAreNotOpenFail) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const BYTE byte = 1;
    DWORD size = 0;
    // Three ways not to be open: the null handle, one closed just above, and a root that this
    // store does not keep. Closing a key twice therefore fails the second time.
    for (HKEY bad : {HKEY(0), key, HKEY(0x80000002u) /* another root */}) {
        SCOPED_TRACE(bad);
        HKEY sub = 0;
        EXPECT_EQ(RegOpenKeyA(bad, "x", &sub), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExA(bad, "x", 0, REG_BINARY, &byte, 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
}

TEST_F(RegistryStore, StoreIsPrivateToItsOwner) {
    // With no mask, the modes seen below are the ones the store asks for itself and not ones the
    // user's umask has narrowed.
    const mode_t old = umask(0);
    const LONG r = setStoredValue("x", REG_DWORD, std::string(4, '\0'));
    // Put back before the assertion, which leaves the test on failure and would keep the mask at 0
    // for the tests after it.
    umask(old);
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(mode(configHome + "/kova"), 0700u);
    EXPECT_EQ(mode(registryFilePath()), 0600u);
}

TEST_F(RegistryStore, UnwritableStoreFailsNamingThePlace) {
    // An ordinary file stands where a directory is needed, so the store's directory cannot be made
    // even by root, whom permission bits would not stop.
    writeFile(root + "/plain-file", "x");
    const std::string blocked = root + "/plain-file/config";
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    HKEY key = 0;
    EXPECT_NE(RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_SUCCESS);
    EXPECT_EQ(key, 0u);
    EXPECT_NE(registryLastError().find(root + "/plain-file"), std::string::npos)
        << registryLastError();
}

// One broken file: `what` becomes part of the test's name, `text` is the whole file, and `line` is
// where the error has to point, counted from 1.
struct DamagedFile {
    const char* what;
    std::string text;
    int line;
};

class DamagedStore : public TempHome, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedStore, ReadsAsEmptyIsNeverOverwrittenAndWritesFailNamingTheLine) {
    makeStoreDirectory();
    writeFile(registryFilePath(), GetParam().text);

    // The 99 must become 0, so that a caller who overlooks the error is not left with a handle
    // that seems open.
    HKEY key = 99;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_BADDB);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_BADDB);
    EXPECT_EQ(key, 0u);
    // The error has to begin with path, line and colon, as compilers write it; rfind from position
    // 0 finds the text only at the very start.
    const std::string where = registryFilePath() + ":" + std::to_string(GetParam().line) + ":";
    EXPECT_EQ(registryLastError().rfind(where, 0), 0u) << registryLastError();

    // A key opened before the damage cannot write through it either.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, nullptr, &key), ERROR_SUCCESS);
    const BYTE byte = 1;
    // The null subkey above gives the root itself, and that opens although the file is damaged. So
    // it is this write that meets the damage and has to refuse it.
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, &byte, 1), ERROR_BADDB);
    // Compared byte for byte after two opens, a create and a write, none of which may have
    // repaired or replaced the file.
    EXPECT_EQ(readFile(registryFilePath()), GetParam().text);
}

const std::string Section = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\KOVA]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(DamagedFile{"no header", "garbage\n", 1},
                      DamagedFile{"comment before the header", "; note\nREGEDIT4\n", 1},
                      DamagedFile{"binary junk", B("\x00\xFF\x10junk"), 1},
                      DamagedFile{"value before any key", "REGEDIT4\n\n\"x\"=\"y\"\n", 3},
                      DamagedFile{"other root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2},
                      DamagedFile{"bad hex", Section + "\"ChangeTime\"=dword:5\n\"a\"=hex:zz\n", 5},
                      DamagedFile{"unterminated text", Section + "\"a\"=\"open\n", 4},
                      DamagedFile{"unknown escape", Section + "\"a\"=\"\\n\"\n", 4},
                      DamagedFile{"dword too long", Section + "\"a\"=dword:123456789\n", 4},
                      DamagedFile{"ends inside a value", Section + "\"a\"=hex:01,\\\n", 4},
                      DamagedFile{"unclosed key", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n", 2},
                      // Each parent is a section of its own, written with its
                      // whole path: 400 MB for this line of 40 KB.
                      DamagedFile{"keys beyond 16 MiB",
                                  "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + deepKeyPath(20000) + "]\n",
                                  3}),
    [](const ::testing::TestParamInfo<DamagedFile>& param) {
        // GoogleTest allows only letters, digits and underscores in these names: "bad hex" becomes
        // bad_hex. Other punctuation in a new case's `what`, or a `what` used twice, would be
        // refused.
        std::string name = param.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// A store of `size` bytes holding PicturePath, filled up with comment lines.
std::string storeOfSize(std::size_t size) {
    // The size must not be below the length of this text, or the subtraction at the end wraps
    // around to a huge count.
    std::string text = Section + "\"PicturePath\"=\"/srv/pictures\"\n";
    // Each filler line is 100 bytes with its semicolon and line end. For 16 MiB, 74 bytes of text
    // and 167,771 such lines leave 42 bytes, which become empty lines, so the size is met exactly.
    const std::string comment = ";" + std::string(98, '-') + "\n";
    while (text.size() + comment.size() <= size) text += comment;
    return text + std::string(size - text.size(), '\n');
}

// What this process has read from files so far, in bytes; -1 where the
// kernel does not tell.
long long bytesReadSoFar() {
    // The file holds pairs of a name and a number. The rchar count covers what read calls
    // returned, even from the cache or from holes in a sparse file, so a read of zeros counts as
    // well. If the file cannot be opened the loop does not run and -1 is returned.
    std::ifstream io("/proc/self/io");
    for (std::string name; io >> name;) {
        long long bytes = 0;
        if (!(io >> bytes)) break;
        if (name == "rchar:") return bytes;
    }
    return -1;
}

TEST_F(RegistryStore, AFileOver16MiBIsRefusedUnreadAndNeverOverwritten) {
    makeStoreDirectory();
    const std::string path = registryFilePath();
    // Exactly the limit still has to be read; the first case below adds a single byte.
    writeFile(path, storeOfSize(SixteenMiB));
    EXPECT_EQ(storedValue("PicturePath").bytes, B("/srv/pictures\0")) << "16 MiB are read";

    auto expectRefused = [&] {
        HKEY key = 99;
        EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key), ERROR_BADDB);
        EXPECT_EQ(key, 0u);
        // The path is followed by a colon and a blank, with no line number: the file as a whole is
        // refused, not something in it.
        EXPECT_EQ(registryLastError().rfind(path + ": ", 0), 0u) << registryLastError();
        EXPECT_NE(registryLastError().find("16 MiB"), std::string::npos) << registryLastError();
        EXPECT_EQ(setStoredValue("ChangeTime", REG_DWORD, B("\x0A\0\0\0")), ERROR_BADDB);
    };
    {
        SCOPED_TRACE("one byte over");
        const std::string over = storeOfSize(SixteenMiB + 1);
        writeFile(path, over);
        expectRefused();
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts of 16 MiB on failure.
        EXPECT_TRUE(readFile(path) == over) << "the file was changed";
    }
    {
        SCOPED_TRACE("a file without end that tells no size");
        ASSERT_EQ(unlink(path.c_str()), 0);
        // The device reports a size of 0, so a check of the size alone lets it through. Only a
        // bound on the bytes actually read ends this.
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        expectRefused();
        char target[32] = {};
        // The 9 is the length of "/dev/zero". readlink adds no NUL, so the zeroed array and the
        // byte held back end the string. That the link is still there shows that no save put a
        // file in its place.
        EXPECT_EQ(readlink(path.c_str(), target, sizeof target - 1), 9);
        EXPECT_STREQ(target, "/dev/zero");
    }
    {
        // Reading it would take a 64 MiB read, of zeros: refused by its size
        // before a byte of it is read.
        SCOPED_TRACE("a sparse file of 64 MiB");
        // The link has to go first, or the open below would follow it and reach the device instead
        // of making a file.
        ASSERT_EQ(unlink(path.c_str()), 0);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Growing a file this way writes no data: it tells a size of 64 MiB but takes hardly any
        // room on the disk.
        ASSERT_EQ(ftruncate(fd, off_t{64} << 20), 0);
        close(fd);
        const long long before = bytesReadSoFar();
        // Skipping leaves the test at once, so this case stands last, after the other two have
        // been checked.
        if (before < 0) GTEST_SKIP() << "the kernel does not tell what a process has read";
        expectRefused();
        // The difference also counts the reading of /proc/self/io itself, hence a bound of 1 MiB
        // and not zero. It is still far below the 64 MiB that reading the file would add.
        EXPECT_LT(bytesReadSoFar() - before, 1 << 20) << "the file was read";
    }
}

TEST_F(RegistryStore, AChangeThatWouldGrowTheFileBeyond16MiBFailsAndWritesNothing) {
    ASSERT_EQ(setStoredValue("PicturePath", REG_SZ, B("/srv/pictures\0")), ERROR_SUCCESS);
    const std::string before = readFile(registryFilePath());
    struct Case {
        const char* what;
        std::function<LONG()> change;
    };
    // At three bytes each, 6 MiB of binary would take 18 MiB in the file. The second value is over
    // the limit by its data alone, and the key is too large through the sections of its parents.
    const std::vector<Case> cases = {
        // Binary takes three bytes of hex a byte.
        {"a value of 6 MiB",
         [] { return setStoredValue("Blob", REG_BINARY, std::string(6u << 20, 'x')); }},
        {"a value of over 16 MiB",
         [] { return setStoredValue("Blob", REG_SZ, std::string(SixteenMiB + 1, 'x')); }},
        {"a key of 20,000 parts",
         [] {
             HKEY key = 99;
             const LONG r = RegCreateKeyA(HKEY_CURRENT_USER, deepKeyPath(20000).c_str(), &key);
             EXPECT_EQ(key, 0u);
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The code differs from the ERROR_BADDB of a bad file: here the file is sound and only the
        // change is refused, so the text on disk has to stay as it was.
        EXPECT_EQ(c.change(), ERROR_CANTWRITE);
        EXPECT_NE(registryLastError().find("16 MiB"), std::string::npos) << registryLastError();
        EXPECT_EQ(readFile(registryFilePath()), before);
    }

    // 4 MiB at three bytes each make 12 MiB, which leaves room under the limit for the deep key
    // made afterwards.
    const std::string large(4u << 20, '\x5A');
    ASSERT_EQ(setStoredValue("Blob", REG_BINARY, large), ERROR_SUCCESS) << "12 MiB of hex fit";
    EXPECT_TRUE(storedValue("Blob").bytes == large);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, deepKeyPath(200).c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, deepKeyPath(199).c_str(), &key), ERROR_SUCCESS)
        << "a deep key that fits is made with its parents";
    RegCloseKey(key);
}

// How often the store's file is opened while `reads` runs, as the kernel
// tells (inotify). With its closes watched too, no two opens in a row are
// told as one.
int opensOfTheStoreDuring(const std::function<void()>& reads) {
    // Non-blocking, so that the loop below ends once the queued events are used up instead of
    // waiting for more.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string file = registryFilePath();
    // The file must exist already, or the watch fails and -1 is returned. The watch holds to the
    // file and not to its name: if `reads` replaced the file by a rename, opens of the new one
    // would not be counted.
    if (watch < 0 || inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE) < 0) return -1;
    reads();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_OPEN) != 0) ++opens;
            // Events vary in length: a fixed head, then `len` bytes of name. Stepping by the head
            // alone would lose its place as soon as an event carried a name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    return opens;
}

TEST_F(RegistryStore, ReadsInASnapshotReadTheFileOnceAndAWriteEndsIt) {
    ASSERT_EQ(setStoredValue("A", REG_SZ, B("one\0")), ERROR_SUCCESS);
    ASSERT_EQ(setStoredValue("B", REG_SZ, B("two\0")), ERROR_SUCCESS);
    const auto readBoth = [] {
        EXPECT_EQ(storedValue("A").bytes, B("one\0"));
        EXPECT_EQ(storedValue("B").bytes, B("two\0"));
        EXPECT_EQ(storedValue("Missing").status, ERROR_FILE_NOT_FOUND);
    };
    const int alone = opensOfTheStoreDuring(readBoth);
    // Three reads without a snapshot open the file at least once each. This also catches the -1 of
    // a watch that could not be set.
    ASSERT_GE(alone, 3) << "each read reads the file";
    // An optional lets the snapshot be made inside the counted call, so its own reading is in the
    // count, and yet live on until the write below.
    std::optional<RegistrySnapshot> snapshot;
    EXPECT_EQ(opensOfTheStoreDuring([&] {
                  snapshot.emplace();
                  readBoth();
              }),
              1);
    // A write goes to the file, and the reads after it read the file again.
    ASSERT_EQ(setStoredValue("A", REG_SZ, B("three\0")), ERROR_SUCCESS);
    // The snapshot object still exists here, but the write has ended its effect: the read has to
    // open the file and see the new data.
    EXPECT_GE(opensOfTheStoreDuring([] { EXPECT_EQ(storedValue("A").bytes, B("three\0")); }), 1);
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int Writers = 2;
    constexpr int WritesEach = 200;
    // The children wait on this pipe, so that neither starts writing before both have been forked.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // While a child held this end itself, its read would never see the end of the pipe,
            // and it would hang if the parent stopped before writing.
            close(start[1]);
            char go = 0;
            // Takes one byte and leaves the other for the second child. The end of the pipe counts
            // as a failure.
            int failures = read(start[0], &go, 1) == 1 ? 0 : 1;
            for (int i = 0; i < WritesEach; ++i) {
                const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                const std::string data = name + '\0';
                // Counted and not asserted, because a failed assertion in the child would not
                // reach the parent's results. The exit status carries the news.
                if (setStoredValue(name, REG_SZ, data) != ERROR_SUCCESS) ++failures;
            }
            // Leaves without running the exit handlers or destructors of the test program, of
            // which the child is a copy.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    // The count is what matters, one byte for each child; the values are not looked at.
    const char go[Writers] = {1, 1};
    ASSERT_EQ(write(start[1], go, Writers), Writers);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A writer that read the file before the other's save and saved after it would drop the
    // other's value. So each of the 400 names, w0_0 to w1_199, is looked for with its own data.
    int missing = 0;
    for (int w = 0; w < Writers; ++w) {
        for (int i = 0; i < WritesEach; ++i) {
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            if (storedValue(name).bytes != name + '\0') ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
}

// The temporary files beside the store: "user.reg.", then six letters or
// digits, by name.
std::vector<std::string> leftBeside(const std::string& dir) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The prefix has 9 characters and six follow, which makes 15. The cast is needed since
        // isalnum is undefined for negative values of char.
        if (name.size() == 15 && name.rfind("user.reg.", 0) == 0 &&
            std::all_of(name.begin() + 9, name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            left.push_back(name);
        }
    }
    // A directory is listed in no set order; sorted, two results can be compared directly.
    std::sort(left.begin(), left.end());
    return left;
}

// Sets when `path` (not what a link points to) was last written.
void writtenAgo(const std::string& path, std::chrono::seconds ago) {
    // The first entry is the time of last access, left as it is, and the second the time of last
    // writing. A failed assertion below ends only this helper, not the test that called it.
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - ago.count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(RegistryStore, TheNextSaveRemovesTheTemporaryFilesOfKilledSavesAndNothingElse) {
    makeStoreDirectory();
    const std::string dir = configHome + "/kova";
    enum Kind { File, Directory, Link };
    // A file goes only if it is a regular one, has the prefix and exactly six letters or digits,
    // and is old enough: 11 seconds are, 0 are not. Each kept case misses one of these, such as
    // seven letters, a hyphen or being a link.
    struct Case {
        const char* name;
        int ageSeconds;
        Kind kind;
        bool removed;
    } cases[] = {
        {"user.reg.Ab3dE9", 3600, File, true},       {"user.reg.zzzzzz", 11, File, true},
        {"user.reg.N0w1sh", 0, File, false},  // a save under way in another program
        {"user.reg.abcdefg", 3600, File, false},     {"user.reg.ab-cde", 3600, File, false},
        {"user.reg.bak", 3600, File, false},         {"other.reg.Ab3dE9", 3600, File, false},
        {"user.reg.Dir123", 3600, Directory, false}, {"user.reg.Link12", 3600, Link, false},
    };
    writeFile(root + "/elsewhere", "kept");
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        switch (c.kind) {
            case File:
                writeFile(path, "REGEDIT4\n");
                break;
            case Directory:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Link:
                ASSERT_EQ(symlink((root + "/elsewhere").c_str(), path.c_str()), 0);
                break;
        }
        // Done after the entry is made, since making it sets its time to now.
        writtenAgo(path, std::chrono::seconds(c.ageSeconds));
    }
    ASSERT_EQ(setStoredValue("x", REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
    for (const auto& c : cases) {
        // symlink_status looks at the link itself; a status that followed it would tell of the
        // target instead.
        EXPECT_EQ(std::filesystem::symlink_status(dir + "/" + c.name).type() ==
                      std::filesystem::file_type::not_found,
                  c.removed)
            << c.name;
    }
    // The clean-up must not reach through the link to the file it points to.
    EXPECT_EQ(readFile(root + "/elsewhere"), "kept");
    EXPECT_EQ(storedValue("x").bytes, std::string(4, '\0'));
}

TEST_F(RegistryStore, SavesKilledBeforeTheirRenameLeaveNothingOnceTheNextSaveIsTenSecondsOn) {
    ASSERT_EQ(setStoredValue("kept", REG_SZ, B("all along\0")), ERROR_SUCCESS);
    const std::string dir = configHome + "/kova";
    // Each save is killed as it writes: the kernel ends a process that
    // writes past its file size limit.
    constexpr int Killed = 3;
    for (int i = 0; i < Killed; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGXFSZ would by default dump core as well, which the first limit prevents. The
            // second lets a file grow to 16 bytes, and the header with its empty line already
            // takes 10 of them, so no save can finish.
            const rlimit noCore{0, 0}, tiny{16, 16};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &tiny);
            setStoredValue("lost", REG_DWORD, std::string(4, static_cast<char>(i)));
            // Reached only if the save was not killed. The child then ends normally, and the check
            // for the signal in the parent fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "save " << i;
    }
    const std::vector<std::string> left = leftBeside(dir);
    // Three files also show that no killed save removed the one left before it, which was too
    // young.
    EXPECT_EQ(left.size(), static_cast<std::size_t>(Killed)) << "a temporary file for each";

    ASSERT_EQ(setStoredValue("x", REG_DWORD, std::string(4, '\0')), ERROR_SUCCESS);
    EXPECT_EQ(leftBeside(dir), left) << "written just now: saves under way elsewhere, kept";
    // The clock has moved on by the time the next save looks, so the files are then at least ten
    // seconds old, which has to be enough.
    for (const std::string& name : left) writtenAgo(dir + "/" + name, std::chrono::seconds(10));
    ASSERT_EQ(setStoredValue("x", REG_DWORD, std::string(4, '\1')), ERROR_SUCCESS);
    EXPECT_TRUE(leftBeside(dir).empty());
    // The killed saves wrote only to their temporary files, so the value from before them is
    // untouched.
    EXPECT_EQ(storedValue("kept").bytes, B("all along\0")) << "the store itself whole";
    EXPECT_EQ(storedValue("lost").type, 0u) << "no killed save reached the store";
}

}  // namespace
