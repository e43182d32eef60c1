/*
 * Turns a password into one line of text and back, and finds, reads and replaces the file that
 * keeps it. EncryptData tries one counter after another until the cipher bytes suit a line, then
 * puts the counter in front; DecryptData reads that counter first, since it is part of the key
 * text. The cipher steps share one context for the whole module, which ConnectCSP fills and
 * DisconnectCSP empties; without it CryptData gives empty text. ReadStoredPassword and
 * WriteStoredPassword run the steps in order and release the context at the end.
 */
#include "storage/modCrypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Crypto.h"
#include "Error.h"
#include "RunningProgram.h"
#include "UserDirs.h"
#include "WholeFiles.h"
#include "kova/CipherSettings.h"

namespace modCrypt {
namespace {

using platform::BYTE;
using platform::DWORD;
namespace err = platform::err;

// Every header character is an offset code plus a digit; both must stay a
// single byte that is neither a control character nor a blank.
static_assert(
    [] {
        if (kova::CounterOffsets.size() != 8) return false;
        for (char c : kova::CounterOffsets) {
            const auto code = static_cast<unsigned char>(c);
            // The upper bound leaves room for the digit 9: 246 + 9 = 255, the largest value of one
            // byte.
            if (code < 33 || code > 246) return false;
        }
        return true;
    }(),
    "each of the eight counter offsets must lie between 33 and 246");

constexpr std::size_t HeaderLength = 8;

// The module's one cipher context; 0 when none is held.
platform::HCRYPTPROV ProviderHandle = 0;

BYTE* bytes(std::string& s) { return reinterpret_cast<BYTE*>(s.data()); }
const BYTE* bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// Bytes that would break the one-line file or a reader's view of it.
bool breaksTheLine(const std::string& cipherText) {
    // The length is given because the list starts with a NUL; without it the string would end at
    // once and hold nothing.
    static const std::string bad("\0\t\n\r", 4);
    return cipherText.find_first_of(bad) != std::string::npos;
}

// The counter goes in without leading zeros, so 12 adds "12" although the header spells 00000012.
// Both directions build the key text here, and a change to its form would make passwords already
// saved undecipherable.
std::string keyText(std::string_view passPhrase, std::int32_t counter) {
    return std::string(passPhrase) + std::to_string(counter);
}

[[noreturn]] void cannotEncrypt() {
    throw platform::Error(err::CannotEncrypt, "This data cannot be successfully encrypted",
                          "EncryptData");
}

std::string enciphered(const std::string& clearText, std::string_view passPhrase,
                       std::int32_t counter) {
    std::string cipherText = CryptData(clearText, keyText(passPhrase, counter), true);
    // A cipher text of another length means the cipher did not run: storing
    // it would silently turn the password into another one.
    if (cipherText.size() != clearText.size()) cannotEncrypt();
    return cipherText;
}

[[noreturn]] void fileError(int error, const std::string& what, const std::string& path) {
    std::uint32_t number = err::PathFileAccess;
    if (error == EACCES || error == EPERM || error == EROFS) number = err::PermissionDenied;
    if (error == ENOTDIR) number = err::PathNotFound;
    throw platform::Error(number, what + ": " + path + ": " + std::strerror(error));
}

// Only a file that is plainly not there counts as missing: one that cannot
// be looked at is the user's and must not be passed over for an older one.
bool missing(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a link that leads nowhere still counts as present.
    return lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The user's own directory for the password file, made private when new.
std::string userDirectory() { return platform::productDataHome(); }

void makePrivateDirectory(const std::string& dir) {
    // Makes each parent in turn; the search starts at 1 to skip the root slash. "/a/b/c" makes
    // "/a", "/a/b" and, when no slash is left, the full path. A part that already exists is passed
    // over and keeps its mode.
    for (std::string::size_type at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            if (error == ENOENT)
                throw platform::Error(err::PathNotFound, "Path not found: " + part);
            fileError(error, "cannot make the directory", part);
        }
        if (at == std::string::npos) break;
    }
    struct stat st {};
    // mkdir reports EEXIST for a plain file of that name too, so it takes this check to tell that
    // a directory is there.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw platform::Error(err::PathNotFound, "Path not found: " + dir);
    }
}

}  // namespace

void ReportCryptError(const std::string& message) { static_cast<void>(message); }

// Creating the container is tried first and fails once it exists; the second call then opens it.
// After both fail the handle is set back to 0, because the other functions take any other value
// for a held context.
bool ConnectCSP() {
    if (ProviderHandle != 0) return true;
    if (platform::CryptAcquireContextA(&ProviderHandle, ContainerName, platform::MS_DEF_PROV_A,
                                       platform::PROV_RSA_FULL, platform::CRYPT_NEWKEYSET)) {
        return true;
    }
    if (platform::CryptAcquireContextA(&ProviderHandle, ContainerName, platform::MS_DEF_PROV_A,
                                       platform::PROV_RSA_FULL, 0)) {
        return true;
    }
    ProviderHandle = 0;
    ReportCryptError(
        "Error during CryptAcquireContext for a new key container.\r\n"
        "A container with this name probably already exists.");
    return false;
}

void DisconnectCSP() {
    if (ProviderHandle == 0) return;
    platform::CryptReleaseContext(ProviderHandle, 0);
    ProviderHandle = 0;
}

// A failed step sets a flag instead of returning, so a hash or key already made is still destroyed
// below. The key lives for one call only, which is what restarts the RC4 stream; a key kept across
// calls would go on from where the last one stopped.
std::string CryptData(const std::string& data, const std::string& keyText, bool encrypt) {
    if (ProviderHandle == 0) {
        ReportCryptError("Not connected to CSP");
        return {};
    }
    if (data.size() > std::numeric_limits<DWORD>::max() ||
        keyText.size() > std::numeric_limits<DWORD>::max()) {
        return {};
    }
    bool failed = false;
    platform::HCRYPTHASH hash = 0;
    platform::HCRYPTKEY key = 0;
    if (!platform::CryptCreateHash(ProviderHandle, platform::CALG_MD5, 0, 0, &hash)) {
        ReportCryptError("Error during CryptCreateHash!");
        failed = true;
    }
    if (!platform::CryptHashData(hash, bytes(keyText), static_cast<DWORD>(keyText.size()), 0)) {
        ReportCryptError("Error during CryptHashData.");
        failed = true;
    }
    if (!platform::CryptDeriveKey(ProviderHandle, platform::CALG_RC4, hash, 0, &key)) {
        ReportCryptError("Error during CryptDeriveKey!");
        failed = true;
    }
    // The cipher overwrites its buffer, hence the copy. RC4 output is as long as its input, so the
    // buffer needs no spare room.
    std::string buffer = data;
    auto length = static_cast<DWORD>(buffer.size());
    if (encrypt) {
        if (!platform::CryptEncrypt(key, 0, 1, 0, bytes(buffer), &length, length)) {
            ReportCryptError("Error during CryptEncrypt.");
            failed = true;
        }
    } else if (!platform::CryptDecrypt(key, 0, 1, 0, bytes(buffer), &length)) {
        ReportCryptError("Error during CryptDecrypt.");
        failed = true;
    }
    if (key != 0) platform::CryptDestroyKey(key);
    if (hash != 0) platform::CryptDestroyHash(hash);
    // After a failure the buffer may still hold the data as it came in.
    if (failed) return {};
    buffer.resize(length);
    return buffer;
}

// Counter 42 becomes the digits 00000042, so the last two header characters are their offsets plus
// 4 and plus 2, and the others are the bare offsets. The range test also keeps the number to
// exactly eight digits.
std::string EncodeCounter(std::int32_t counter) {
    if (counter < 0 || counter > CounterLimit) {
        throw platform::Error(err::InvalidArgument, "Invalid procedure call or argument",
                              "EncodeCounter");
    }
    char digits[HeaderLength + 1];
    std::snprintf(digits, sizeof digits, "%08d", static_cast<int>(counter));
    std::string header(HeaderLength, '\0');
    for (std::size_t k = 0; k < HeaderLength; ++k) {
        const auto code = static_cast<unsigned char>(kova::CounterOffsets[k]);
        header[k] = static_cast<char>(code + (digits[k] - '0'));
    }
    return header;
}

std::int32_t DecodeCounter(const std::string& header) {
    return DecodeCounter(header, kova::CounterOffsets);
}

std::int32_t DecodeCounter(const std::string& header, std::string_view offsets) {
    if (offsets.size() != HeaderLength) {
        throw platform::Error(err::InvalidArgument, "Invalid procedure call or argument",
                              "DecodeCounter");
    }
    if (header.size() < HeaderLength) {
        throw platform::Error(err::InvalidArgument, "Invalid procedure call or argument",
                              "DecodeCounter");
    }
    auto checked = [](std::int64_t v) {
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
            throw platform::Error(err::Overflow, "Overflow", "DecodeCounter");
        }
        return v;
    };
    // Builds the number digit by digit: the differences 0, 0, 0, 0, 0, 0, 4, 2 give 42. A header
    // not made by EncodeCounter can give differences from -255 to 255, so the range is tested
    // after each multiplication and each addition: 255 followed by seven zeros reaches
    // 2,550,000,000 and throws. The 64-bit total has room for each step before its test.
    std::int64_t total = 0;
    for (std::size_t k = 0; k < HeaderLength; ++k) {
        const auto difference =
            static_cast<std::int16_t>(static_cast<unsigned char>(header[k]) -
                                      static_cast<unsigned char>(offsets[k]));
        total = checked(total * 10);
        total = checked(total + difference);
    }
    return static_cast<std::int32_t>(total);
}

// Each counter gives another key text and so other cipher bytes. If the results for 0 and 1 hold a
// TAB or a NUL and the one for 2 does not, the header spells 2. The header needs no such test, as
// its characters all lie above the blank.
std::string EncryptData(const std::string& clearText, std::string_view passPhrase) {
    std::int32_t counter = 0;
    std::string cipherText = enciphered(clearText, passPhrase, counter);
    while (breaksTheLine(cipherText)) {
        ++counter;
        if (counter == CounterLimit) cannotEncrypt();
        cipherText = enciphered(clearText, passPhrase, counter);
    }
    return EncodeCounter(counter) + cipherText;
}

std::string DecryptData(const std::string& storedText, std::string_view passPhrase) {
    const std::int32_t counter = DecodeCounter(storedText);
    // DecodeCounter has already thrown for fewer than eight characters, so substr starts within
    // the text; exactly eight leave empty data.
    return CryptData(storedText.substr(HeaderLength), keyText(passPhrase, counter), false);
}

std::string PasswordFileDirectory(PasswordUse use) {
    const std::string own = userDirectory();
    if (use == PasswordUse::Write) {
        makePrivateDirectory(own);
        return own;
    }
    if (!missing(PasswordFilePath(own))) return own;
    const std::string beside = platform::programDirectory();
    if (!missing(PasswordFilePath(beside))) return beside;
    // With no file in either place, the error for it comes later, from ReadPasswordFile, and names
    // the user's own path.
    return own;
}

std::string PasswordFilePath(const std::string& directory) { return directory + "/PASSWORD.DAT"; }

std::string ReadPasswordFile(const std::string& directory) {
    const std::string path = PasswordFilePath(directory);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once because the stat below may change errno. open gives ENOENT for a missing
        // file and a missing directory alike, and the stat tells them apart.
        const int error = errno;
        if (error == ENOENT) {
            struct stat st {};
            const bool dirExists = stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            throw platform::Error(dirExists ? err::FileNotFound : err::PathNotFound,
                                  (dirExists ? "File not found: " : "Path not found: ") + path);
        }
        fileError(error, "cannot open", path);
    }
    struct stat st {};
    // Opening a directory for reading succeeds, so it has to be caught here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        fileError(EISDIR, "cannot read", path);
    }
    std::string line;
    const int error = platform::readText(fd, line, true);
    close(fd);
    if (error != 0) fileError(error, "cannot read", path);
    return line;
}

void WritePasswordFile(const std::string& directory, const std::string& storedText) {
    if (storedText.find_first_of("\r\n") != std::string::npos) {
        throw platform::Error(err::InvalidArgument, "The stored text must be a single line",
                              "WritePasswordFile");
    }
    const std::string path = PasswordFilePath(directory);
    // Renaming would replace a file its owner made read-only; opening it for
    // output would not, so neither does this.
    if (faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        fileError(errno, "cannot write", path);
    }
    // What a write killed half-way left beside the file goes; the age spares
    // one another program may be writing now.
    platform::removeLeftTemporaries(path, std::chrono::seconds{10});
    const platform::ReplaceOutcome outcome = platform::replaceFile(path, storedText + "\r\n");
    if (outcome.error == 0) return;
    // ENOENT before anything was created means that there is no directory to hold the new file.
    if (!outcome.created && outcome.error == ENOENT) {
        throw platform::Error(err::PathNotFound, "Path not found: " + directory);
    }
    fileError(outcome.error, outcome.created ? "cannot write" : "cannot create a file beside",
              path);
}

std::string ReadStoredPassword(const std::string& directory) {
    // The result is not needed: without a context DecryptData gives empty text, which ends as no
    // password, like an unreadable file.
    ConnectCSP();
    std::string stored;
    std::string password;
    // A missing or unreadable file leaves the stored text empty, and an
    // empty or cut one fails to decipher: either way there is no password.
    try {
        stored = ReadPasswordFile(directory);
    } catch (const platform::Error&) {
    }
    try {
        password = DecryptData(stored, kova::CryptPassphrase);
    } catch (const platform::Error&) {
    }
    DisconnectCSP();
    return password;
}

void WriteStoredPassword(const std::string& directory, const std::string& password) {
    struct Release {
        ~Release() { DisconnectCSP(); }
    } release;
    ConnectCSP();
    // The text is enciphered before WritePasswordFile is entered, so a failure there leaves the
    // old file untouched. If no context could be acquired, a non-empty password stops at that
    // point.
    WritePasswordFile(directory, EncryptData(password, kova::CryptPassphrase));
}

}  // namespace modCrypt
