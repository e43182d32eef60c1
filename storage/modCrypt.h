// The cipher context and the password file "PASSWORD.DAT".
//
// The password is enciphered with RC4 under a key derived from the MD5 hash
// of a key text: the shared pass phrase followed by a counter's decimal
// text. The counter is raised until the cipher text holds no NUL, TAB, LF or
// CR, and is stored, disguised by kova::CounterOffsets, as an eight-byte
// header in front of the cipher text. The file holds that one line and CR LF.
//
// Text is bytes: one std::string character per byte.
//
// Calling order for the cipher: ConnectCSP, any number of CryptData (and
// EncryptData/DecryptData), DisconnectCSP. The file steps ReadPasswordFile
// and WritePasswordFile do not touch the cipher context, so a handler can
// follow its own list of steps; ReadStoredPassword and WriteStoredPassword
// run a whole read or write, context included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modCrypt {

// The key container both programs use.
inline constexpr char ContainerName[] = "Jxanpbgwf";

// The highest counter the header can spell; the last one EncryptData may
// use is one below it.
inline constexpr std::int32_t CounterLimit = 99'999'999;

// Acquires the program's cipher context on the container, creating the
// container on first use. Gives true when a context is now held. A context
// already held is kept. Failures go to ReportCryptError.
bool ConnectCSP();

// Releases the context, if one is held.
void DisconnectCSP();

// `data` enciphered (encrypt true) or deciphered under the RC4 key derived
// from the MD5 hash of `keyText`; as long as `data`. Each call starts a fresh
// key stream, so the same key text and data always give the same result.
// With no context held, or when hashing, deriving or ciphering fails, the
// result is the empty text; it is never the unprocessed `data`. Failures go
// to ReportCryptError.
std::string CryptData(const std::string& data, const std::string& keyText, bool encrypt);

// The module's error sink: takes the message and discards it. Nothing is
// shown, logged or kept.
void ReportCryptError(const std::string& message);

// The stored text for `clearText`: EncodeCounter(counter) followed by the
// cipher text under `passPhrase` and the counter's decimal text, the counter
// being the first from 0 whose cipher text holds no NUL, TAB, LF or CR.
// Throws platform::Error(err::CannotEncrypt, "This data cannot be
// successfully encrypted", "EncryptData") when no counter below
// CounterLimit qualifies, and likewise when a non-empty `clearText` cannot
// be enciphered at all (no context held, or the cipher failed): a password
// is never stored as an empty or clear cipher text.
std::string EncryptData(const std::string& clearText, std::string_view passPhrase);

// The clear text of a stored text: the characters from the ninth on,
// deciphered under `passPhrase` and the counter the first eight spell.
// Throws what DecodeCounter throws. With no context held it gives the empty
// text.
std::string DecryptData(const std::string& storedText, std::string_view passPhrase);

// The eight-character header for `counter` (0 to CounterLimit): its eight
// decimal digits, leading zeros included, each added to the code of the
// same character of kova::CounterOffsets.
// Throws platform::Error(err::InvalidArgument) for a counter out of range.
std::string EncodeCounter(std::int32_t counter);

// The counter the first eight characters of `header` spell. A difference
// outside 0 to 9 is taken as it is. Throws platform::Error(err::InvalidArgument)
// when `header` is shorter than eight characters and
// platform::Error(err::Overflow) when the value leaves the signed 32-bit range.
std::int32_t DecodeCounter(const std::string& header);
// The same under other header offsets than the build's: eight of them.
std::int32_t DecodeCounter(const std::string& header, std::string_view offsets);

// What the password file is wanted for.
enum class PasswordUse { Read, Write };

// The directory of the password file both programs use; the one place that
// decides it. The file is the user's own, in
// ${XDG_DATA_HOME:-~/.local/share}/PRODUCT (platform::productDataHome), not
// in the programs' directory, which an installation shares between users
// and may not let them write.
// - Write: that directory, made with mode 0700 (its missing parents too)
//   when it does not exist. Throws platform::Error: err::PermissionDenied or
//   err::PathNotFound when it cannot be made.
// - Read: that directory while it holds PASSWORD.DAT. While it does not, and
//   the programs' directory holds one (kept there by an earlier install),
//   the programs' directory, so that password still holds until the next
//   save writes the user's own; for programs in PREFIX/libexec/kova, then
//   PREFIX/lib/kova, where installs kept them before. Else the user's
//   directory. Never throws.
std::string PasswordFileDirectory(PasswordUse use = PasswordUse::Read);

// directory + "/PASSWORD.DAT".
std::string PasswordFilePath(const std::string& directory);

// The stored text in the password file: its first line, every byte up to
// the first CR or LF or to the end of the file. The rest is ignored.
// Throws platform::Error: err::FileNotFound when there is no file,
// err::PathNotFound when the directory is missing, err::PermissionDenied
// when it may not be read, err::PathFileAccess otherwise.
std::string ReadPasswordFile(const std::string& directory);

// Replaces the password file with `storedText` and CR LF. The new file is
// written beside the old one, flushed to disk and renamed over it, so a
// failure part-way leaves the previous file whole; it is readable and
// writable by its owner only. A password file that exists but may not be
// written is left alone, as it would be when opened for output.
// Throws platform::Error: err::InvalidArgument when `storedText` holds CR or
// LF; err::PermissionDenied, err::PathNotFound or err::PathFileAccess when
// the file cannot be written.
void WritePasswordFile(const std::string& directory, const std::string& storedText);

// The whole reading of the password: acquires the context, reads the file,
// deciphers it with kova::CryptPassphrase and releases the context. A
// missing, unreadable, empty or cut file gives the empty text (no password).
// Call it with no context held; it releases the context it used.
std::string ReadStoredPassword(const std::string& directory);

// The whole writing of `password`: acquires the context, enciphers it with
// kova::CryptPassphrase, replaces the file and releases the context, also
// when a step fails. Throws what EncryptData and WritePasswordFile throw;
// the previous file then stays as it was.
void WriteStoredPassword(const std::string& directory, const std::string& password);

}  // namespace modCrypt
