// The cipher context and the password file: the counter-and-key scheme, the
// file's bytes, readers that meet short or damaged files, and writers that
// fail without harming the previous file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Crypto.h"
#include "Error.h"
#include "ErrorNumber.h"
#include "RunningProgram.h"
#include "TempHome.h"
#include "UnprivilegedUser.h"
#include "kova/CipherSettings.h"
#include "storage/modCrypt.h"

namespace err = platform::err;
using fixtures::errorNumber;

namespace {

// The key text for a counter is this phrase followed by the counter in decimal, so the tests
// append "0" or "1" to reach the cipher directly.
const std::string Phrase(kova::CryptPassphrase);
// The eight-character header of counter 0. Other counters add their decimal digits to these
// characters, one digit to each.
const std::string Offsets(kova::CounterOffsets);

// Tells whether the text holds a NUL, tab, LF or CR. The explicit length of 4 is needed because
// the list begins with a NUL and would otherwise be taken as empty.
bool breaksTheLine(const std::string& s) {
    return s.find_first_of(std::string("\0\t\n\r", 4)) != std::string::npos;
}

// The header with `delta` added to the code of character `k`.
std::string offsetsWith(std::size_t k, int delta) {
    std::string header = Offsets;
    // The code goes through unsigned char so that a character above 7F is counted as positive
    // before delta is added.
    header[k] = static_cast<char>(static_cast<unsigned char>(header[k]) + delta);
    return header;
}

// The n-th of a sequence of eight-character passwords of printable ASCII.
// Under one key text the key stream is fixed, so only passwords that vary in
// every character can make any wanted byte appear in the cipher text.
std::string printablePassword(std::uint32_t n) {
    // Unsigned arithmetic wraps, so every n gives the same password on each run and a failure can
    // be repeated.
    std::uint32_t state = n * 2654435761u + 1;
    std::string password;
    for (int i = 0; i < 8; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte modulo 95 is 0 to 94, which gives the characters 20 to 7E, blank to tilde.
        password += static_cast<char>(0x20 + (state >> 24) % 95);
    }
    return password;
}

// The names in `dir`.
std::vector<std::string> namesIn(const std::string& dir) {
    // The order of directory entries is unspecified, so comparing the result with a fixed list
    // works only where a single name is expected.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class PasswordFile : public TempHome {
  protected:
    std::string path() const { return modCrypt::PasswordFilePath(programDir); }

    // Points the key containers where none can be made or opened.
    void breakTheContainers() {
        // A regular file where a directory is needed stops the superuser as well, which permission
        // bits would not.
        writeFile(root + "/plain-file", "x");
        setenv("XDG_DATA_HOME", (root + "/plain-file/data").c_str(), 1);
    }
};

TEST_F(PasswordFile, ContextIsAcquiredOnTheSharedContainer) {
    // Without a context CryptData does not raise an error but returns an empty string, in both
    // directions, and disconnecting is allowed all the same.
    EXPECT_EQ(modCrypt::CryptData("secret", "key", true), "") << "no context yet";
    EXPECT_EQ(modCrypt::CryptData("secret", "key", false), "");
    modCrypt::DisconnectCSP();

    EXPECT_TRUE(modCrypt::ConnectCSP());
    // The first connect creates the container; the second one, below, has to fall back on opening
    // it.
    EXPECT_TRUE(exists(platform::keyContainerDirectory() + "/Jxanpbgwf"));
    modCrypt::DisconnectCSP();
    EXPECT_EQ(modCrypt::CryptData("secret", "key", true), "");
    EXPECT_TRUE(modCrypt::ConnectCSP()) << "the container exists now and is opened";

    const std::string cipher = modCrypt::CryptData("secret", "key", true);
    EXPECT_EQ(cipher.size(), 6u);
    EXPECT_NE(cipher, "secret");
    EXPECT_EQ(modCrypt::CryptData("secret", "key", true), cipher) << "a fresh stream each call";
    EXPECT_EQ(modCrypt::CryptData(cipher, "key", false), "secret");
    // A wrong key goes unnoticed by the cipher: the result has the right length but other bytes.
    const std::string other = modCrypt::CryptData(cipher, "other key", false);
    EXPECT_EQ(other.size(), 6u);
    EXPECT_NE(other, "secret");
    EXPECT_EQ(modCrypt::CryptData("", "key", true), "");
}

TEST_F(PasswordFile, EmptyPasswordIsTheOffsetsAndCrLf) {
    modCrypt::WriteStoredPassword(programDir, "");
    EXPECT_EQ(readFile(path()), Offsets + "\r\n");
    EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "");
}

TEST_F(PasswordFile, CipherTextHoldingCrMovesToTheNextCounter) {
    ASSERT_TRUE(modCrypt::ConnectCSP());
    std::string password;
    // Looks for a password whose cipher text has a CR under counter 0 and nothing that breaks the
    // line under counter 1, so EncryptData must settle on exactly 1. The bound turns a fruitless
    // search into a failed assertion instead of an endless loop.
    for (std::uint32_t i = 0; i < 100000 && password.empty(); ++i) {
        const std::string candidate = printablePassword(i);
        if (modCrypt::CryptData(candidate, Phrase + "0", true).find('\r') != std::string::npos &&
            !breaksTheLine(modCrypt::CryptData(candidate, Phrase + "1", true))) {
            password = candidate;
        }
    }
    ASSERT_FALSE(password.empty());
    SCOPED_TRACE(password);

    const std::string stored = modCrypt::EncryptData(password, Phrase);
    EXPECT_EQ(stored.substr(0, 8), offsetsWith(7, 1)) << "counter 1: the last character alone";
    EXPECT_EQ(stored.substr(8), modCrypt::CryptData(password, Phrase + "1", true));
    // From here on there is no open context, so writing and reading the file must each manage
    // without the test's connection.
    modCrypt::DisconnectCSP();

    modCrypt::WriteStoredPassword(programDir, password);
    EXPECT_EQ(readFile(path()), stored + "\r\n");
    EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), password);
}

TEST_F(PasswordFile, CounterSurvivesEncodingOverTheWholeRange) {
    EXPECT_EQ(modCrypt::EncodeCounter(0), Offsets);
    std::string nines;
    // Takes character k from a header in which only that one was raised by 9, which builds the
    // header of 99,999,999 position by position.
    for (std::size_t k = 0; k < 8; ++k) nines += offsetsWith(k, 9)[k];
    EXPECT_EQ(modCrypt::EncodeCounter(99'999'999), nines);

    std::vector<std::int32_t> counters = {0,          1,          9,          10,        99,
                                          12'345'678, 87'654'321, 99'999'998, 99'999'999};
    // The step spreads 101 values from 0 to 99,998,300 over the range, with changing digits in the
    // lower places.
    for (std::int32_t n = 0; n <= 99'999'999; n += 999'983) counters.push_back(n);
    for (std::int32_t n : counters) {
        EXPECT_EQ(modCrypt::DecodeCounter(modCrypt::EncodeCounter(n)), n);
    }
    // The nearest values outside the range: a negative counter, and the first that needs nine
    // digits.
    for (std::int32_t n : {-1, 100'000'000}) {
        EXPECT_EQ(errorNumber([&] { modCrypt::EncodeCounter(n); }), err::InvalidArgument) << n;
    }
}

TEST_F(PasswordFile, DecodingTakesDifferencesAsTheyAre) {
    EXPECT_EQ(modCrypt::DecodeCounter(Offsets + "anything after"), 0);
    // A difference is not limited to a digit: 12 in the last place counts as 12, and -1 in the
    // first place as -10,000,000.
    EXPECT_EQ(modCrypt::DecodeCounter(offsetsWith(7, 12)), 12);
    EXPECT_EQ(modCrypt::DecodeCounter(offsetsWith(0, -1)), -10'000'000);
    // Fewer than eight characters cannot be a header, and that is an error instead of a counter of
    // 0.
    for (const char* header : {"", "1234567"}) {
        EXPECT_EQ(errorNumber([&] { modCrypt::DecodeCounter(header); }), err::InvalidArgument);
    }
    // Under the lowest offsets a header reaches past 32 bits: the largest
    // value still fits, one more overflows; so does the most negative one
    // below the highest offsets.
    const std::string lowest(8, '!');
    // With '!' as code 33 the differences are 214, 7, 4, 8, 3, 6, 4 and 7. Weighted by powers of
    // ten they make 2,140,000,000 + 7,483,647 = 2,147,483,647.
    EXPECT_EQ(modCrypt::DecodeCounter("\xF7(%)$'%(", lowest), 2'147'483'647);
    EXPECT_EQ(errorNumber([&] { modCrypt::DecodeCounter("\xF7(%)$'%)", lowest); }), err::Overflow);
    // Eight differences of 222 make 2,466,666,642, too large for 32 bits. Below, eight of -246
    // make -2,733,333,306, too small.
    EXPECT_EQ(errorNumber([&] { modCrypt::DecodeCounter(std::string(8, '\xFF'), lowest); }),
              err::Overflow);
    EXPECT_EQ(errorNumber(
                  [&] { modCrypt::DecodeCounter(std::string(8, '\x00'), std::string(8, '\xF6')); }),
              err::Overflow);
    EXPECT_EQ(errorNumber([] { modCrypt::DecryptData("", Phrase); }), err::InvalidArgument);
}

TEST_F(PasswordFile, PasswordsReadBackWhole) {
    std::vector<std::string> passwords = {"a", "hunter2", "abcdefghijklmnopqrst", "p\xC3\xA4sswort",
                                          "with space, comma \"quote\""};
    // One whose cipher text holds a comma, a double quote or a blank.
    ASSERT_TRUE(modCrypt::ConnectCSP());
    // Commas, quotes and blanks are allowed in the stored line, so the reader must take it whole
    // and not split or trim it at them.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        const std::string candidate = printablePassword(i);
        if (modCrypt::EncryptData(candidate, Phrase).substr(8).find_first_of(",\" ") !=
            std::string::npos) {
            passwords.push_back(candidate);
            break;
        }
    }
    modCrypt::DisconnectCSP();
    // Five fixed passwords and the one found; this also fails if the search found none.
    ASSERT_EQ(passwords.size(), 6u);

    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        modCrypt::WriteStoredPassword(programDir, password);
        const std::string file = readFile(path());
        // Eight characters of header and two for the line end: "a" makes a file of 11 bytes.
        EXPECT_EQ(file.size(), password.size() + 10);
        EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
        EXPECT_FALSE(breaksTheLine(file.substr(8, password.size())));
        EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), password);
    }
}

TEST_F(PasswordFile, WritingTheSamePasswordGivesTheSameFile) {
    modCrypt::WriteStoredPassword(programDir, "same");
    const std::string first = readFile(path());
    // The counter is searched from the start on each write and the key depends on phrase and
    // counter alone, so nothing varies between two writes.
    modCrypt::WriteStoredPassword(programDir, "same");
    EXPECT_EQ(readFile(path()), first);

    writeFile(path(), first + "more lines\r\n" + Offsets + "\r\n");
    EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "same") << "later lines are ignored";
}

TEST_F(PasswordFile, TheNextWriteRemovesWhatAKilledWriteLeftAndNothingElse) {
    modCrypt::WriteStoredPassword(programDir, "first");
    const std::string file = std::filesystem::path(path()).filename().string();
    const std::string dir = std::filesystem::path(path()).parent_path().string();
    // Only a name made of the password file's own name, a dot and six characters is removed, and
    // only once it has aged. The other rows each miss one of these conditions.
    const struct {
        std::string name;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {file + ".Ab3dE9", 3600, true},
        {file + ".N0w1sh", 0, false},  // a write under way in another program
        {file + ".bak", 3600, false},
        {"other.Ab3dE9", 3600, false},
    };
    for (const auto& c : cases) {
        const std::string left = dir + "/" + c.name;
        writeFile(left, Offsets + "\r\n");
        // Only the modification time is set back; the access time is left as it is.
        const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - c.ageSeconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), times, 0), 0) << left;
    }
    modCrypt::WriteStoredPassword(programDir, "second");
    for (const auto& c : cases) {
        // The file must exist exactly when the row does not call for its removal.
        EXPECT_NE(std::filesystem::exists(dir + "/" + c.name), c.removed) << c.name;
    }
    EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "second");
}

TEST_F(PasswordFile, ShortOrCutFilesReadAsNoPassword) {
    // The header must be complete on the first line. Seven characters are one too few, and a full
    // line after a short or empty one does not make up for it.
    for (const std::string& content :
         {std::string(), std::string("\r\n"), Offsets.substr(0, 7),
          Offsets.substr(0, 7) + "\r\n" + Offsets + "abc\r\n", "\n" + Offsets + "abc\r\n"}) {
        SCOPED_TRACE(content);
        writeFile(path(), content);
        EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "");
    }
}

TEST_F(PasswordFile, AFileThatCannotBeReadFailsTheReadAndIsNoPassword) {
    struct Case {
        const char* what;
        std::function<void()> make;
        bool unprivileged;  // the superuser reads any file
        std::uint32_t error;
    } cases[] = {
        {"missing", [] {}, false, err::FileNotFound},
        {"its directory missing", [&] { std::filesystem::remove(programDir); }, false,
         err::PathNotFound},
        {"a directory in its place", [&] { std::filesystem::create_directory(path()); }, false,
         err::PathFileAccess},
        {"not readable by its owner",
         [&] {
             writeFile(path(), Offsets + "abc\r\n");
             chmod(path().c_str(), 0200);
         },
         true, err::PermissionDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have removed the directory or put something else in the file's
        // place, so each one starts from an empty directory.
        std::filesystem::remove_all(programDir);
        std::filesystem::create_directory(programDir);
        c.make();
        // Engaged after the case has been prepared, and only where it is needed; it ends with this
        // pass of the loop.
        std::optional<fixtures::AsUnprivilegedUser> user;
        if (c.unprivileged) user.emplace(root);
        ASSERT_TRUE(!user || user->ok());
        // The same failure shows in two ways: ReadPasswordFile raises the error, while
        // ReadStoredPassword turns it into an empty password.
        EXPECT_EQ(errorNumber([&] { modCrypt::ReadPasswordFile(programDir); }), c.error);
        EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "");
    }
}

TEST_F(PasswordFile, WithoutContextAPasswordIsNotWrittenAndTheOldFileStays) {
    modCrypt::WriteStoredPassword(programDir, "old");
    const std::string before = readFile(path());
    // The old file has to be written first, since no password can be enciphered afterwards.
    breakTheContainers();

    EXPECT_FALSE(modCrypt::ConnectCSP());
    EXPECT_EQ(errorNumber([] { modCrypt::EncryptData("new", Phrase); }), err::CannotEncrypt);
    // The encryption fails before the file is touched, which is what keeps the old contents.
    EXPECT_EQ(errorNumber([&] { modCrypt::WriteStoredPassword(programDir, "new"); }),
              err::CannotEncrypt);
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(modCrypt::EncryptData("", Phrase), Offsets) << "the empty password needs no cipher";
}

TEST_F(PasswordFile, WriteFailingPartWayLeavesThePreviousFileWhole) {
    modCrypt::WriteStoredPassword(programDir, "old");
    const std::string before = readFile(path());

    // The size limit and the ignored signal apply to a whole process, so they are set in a child
    // and the test program keeps its own.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Files may grow to 4 bytes only: the new file's write stops part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        try {
            // The new file would take 36 bytes, 26 of them password, so it cannot fit the limit.
            modCrypt::WriteStoredPassword(programDir, "a much longer new password");
        } catch (const platform::Error&) {
            // Exit status 0 means the error was raised, 1 that the write claimed success, 3 that
            // the limit could not be set. _exit keeps the child from running the exit handlers and
            // flushing the buffers copied from the test program.
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write must be reported";
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(modCrypt::ReadStoredPassword(programDir), "old");
    EXPECT_EQ(namesIn(programDir), std::vector<std::string>{"PASSWORD.DAT"})
        << "no temporary file is left";
}

TEST_F(PasswordFile, FileIsPrivateAndAReadOnlyOneIsNotReplaced) {
    // With no umask in force, the mode 0600 must come from the writer itself.
    const mode_t old = umask(0);
    modCrypt::WriteStoredPassword(programDir, "mine");
    umask(old);
    EXPECT_EQ(mode(path()), 0600u);

    const std::string before = readFile(path());
    struct Case {
        const char* what;
        std::string place;
        mode_t readOnly;
    } cases[] = {
        {"a read-only file", path(), 0400},
        {"a directory that may not be written", programDir, 0500},
    };
    // Permission bits do not hold back the superuser, so the refusals can only be seen as an
    // ordinary user.
    fixtures::AsUnprivilegedUser user(root);
    ASSERT_TRUE(user.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned was = mode(c.place);
        ASSERT_EQ(chmod(c.place.c_str(), c.readOnly), 0);
        EXPECT_EQ(errorNumber([&] { modCrypt::WriteStoredPassword(programDir, "other"); }),
                  err::PermissionDenied);
        EXPECT_EQ(readFile(path()), before);
        EXPECT_EQ(namesIn(programDir), std::vector<std::string>{"PASSWORD.DAT"})
            << "no temporary file is left";
        // Restores the mode, so that the next row meets only its own obstacle.
        ASSERT_EQ(chmod(c.place.c_str(), was), 0);
    }
}

}  // namespace

// Where the programs keep the password file: the user's own directory, and
// the programs' directory only for reading a file an earlier install left
// there.
class PasswordPlace : public PasswordFile {
  protected:
    void SetUp() override {
        PasswordFile::SetUp();
        // The base class sets programDir, so its SetUp has to run first.
        platform::setProgramDirectory(programDir);
        own = dataHome + "/kova";
    }
    void TearDown() override {
        // The setting is global to the process and would otherwise still name this test's
        // temporary directory in later tests.
        platform::setProgramDirectory({});
        PasswordFile::TearDown();
    }
    // The user's own directory; SetUp only works out its name and does not create it.
    std::string own;
};

TEST_F(PasswordPlace, TheUsersFileIsPrivateInADirectoryOfItsOwn) {
    ASSERT_FALSE(exists(dataHome)) << "made on the first save, parents included";
    const mode_t old = umask(0);
    // Asking for the directory to write to also creates it, so the mode checks below apply to what
    // this call made.
    const std::string dir = modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write);
    modCrypt::WriteStoredPassword(dir, "mine");
    umask(old);
    EXPECT_EQ(dir, own);
    EXPECT_EQ(mode(dataHome), 0700u);
    EXPECT_EQ(mode(own), 0700u);
    EXPECT_EQ(mode(modCrypt::PasswordFilePath(own)), 0600u);
    // Called without an argument, the function gives the directory to read from.
    EXPECT_EQ(modCrypt::ReadStoredPassword(modCrypt::PasswordFileDirectory()), "mine");
}

TEST_F(PasswordPlace, AFileBesideTheProgramsIsReadOnlyWhileTheUserHasNone) {
    struct Case {
        const char* what;
        bool users;
        bool besideThePrograms;
        // With no file anywhere the answer is still the user's directory; the programs' directory
        // is chosen only when it alone holds a file.
        bool readsTheUsers;
    } cases[] = {
        {"neither", false, false, true},
        {"only beside the programs", false, true, false},
        {"only the user's", true, false, true},
        {"both", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(own);
        std::filesystem::remove(path());
        if (c.users) {
            modCrypt::WriteStoredPassword(
                modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), "user's");
        }
        // Written straight to the programs' directory, since the lookup for writing does not lead
        // there.
        if (c.besideThePrograms) modCrypt::WriteStoredPassword(programDir, "earlier");
        EXPECT_EQ(modCrypt::PasswordFileDirectory(), c.readsTheUsers ? own : programDir);
        EXPECT_EQ(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), own)
            << "never written beside the programs";
    }
}

TEST_F(PasswordPlace, ADirectoryThatCannotBeMadeFailsTheWriteButNotTheRead) {
    writeFile(root + "/plain-file", "x");
    setenv("XDG_DATA_HOME", (root + "/plain-file/data").c_str(), 1);
    EXPECT_EQ(errorNumber([] { modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write); }),
              err::PathNotFound);
    // For reading, the path is only named and nothing is created, so the same broken place raises
    // no error.
    EXPECT_EQ(modCrypt::PasswordFileDirectory(), root + "/plain-file/data/kova");
    writeFile(path(), Offsets + "\r\n");
    // A user's directory that cannot exist holds no file, so a file beside the programs is still
    // found.
    EXPECT_EQ(modCrypt::PasswordFileDirectory(), programDir);
}
