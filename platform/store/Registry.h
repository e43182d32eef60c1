// The current user's registry: named keys holding typed values, kept in the
// per-user file ${XDG_CONFIG_HOME:-~/.config}/PRODUCT/user.reg (PRODUCT the
// name the program gave platform::setProductName) in the text format of
// registry export files:
//
//     REGEDIT4
//
//     [HKEY_CURRENT_USER\Software\KOVA]
//     "PicturePath"="/home/anna/Pictures"
//     "ChangeTime"=dword:0000000a
//     "Other"=hex(7):61,00,00
//
// Every value keeps its type and its exact bytes. A REG_SZ is written in the
// quoted form only when that form gives back the same bytes (printable ASCII
// ended by exactly one NUL); any other text, and every type without a form of
// its own, is written as hex(N). Key and value names compare without regard
// to ASCII case, as on the system these calls come from.
//
// Each call reads the file afresh, so two programs see each other's writes.
// A write takes an advisory lock (flock on user.reg.lock beside the file),
// reads the file, changes it and replaces it atomically (temporary file in the
// same directory, fsync, rename), all inside the lock: two programs writing at
// once lose nothing. The directory is created with mode 0700 and the file is
// written with mode 0600.
//
// Comment lines (";") after the header are allowed when reading and are not
// kept when the file is written again.
//
// A file that cannot be read or parsed reads as holding no keys at all and is
// never overwritten: a call that would have to write it fails with
// ERROR_BADDB (or ERROR_ACCESS_DENIED when it cannot be read), so a
// hand-edited file with a typo is not silently replaced by an empty one.
// A file larger than 16 MiB counts as damaged and is not even read, and a
// change that would make the file larger than that, or the keys alone (each
// key is written with its whole path), fails with ERROR_CANTWRITE.
// Reading and writing take time in proportion to the file's size.
//
// Failures are Win32 result codes. registryLastError() gives the text of the
// most recent failure on the calling thread; for a damaged file it names the
// file and the line ("<path>:<line>: <what>"), for one too large the file.
#pragma once

#include <cstdint>
#include <string>

#include "WinTypes.h"

namespace platform {

using HKEY = std::uint32_t;

// The one root this store holds.
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;

// Result codes (WinTypes.h): ERROR_SUCCESS; ERROR_FILE_NOT_FOUND, no such key
// or value; ERROR_ACCESS_DENIED, the store cannot be read or written;
// ERROR_INVALID_HANDLE, not an open key; ERROR_INVALID_PARAMETER;
// ERROR_BAD_PATHNAME, an empty part in a key path or a line break in a name;
// ERROR_MORE_DATA, the buffer is smaller than the value; ERROR_BADDB, the
// store's file does not parse; ERROR_CANTWRITE, the file could not be
// replaced.

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Opens the existing key `subKey` below `key` (HKEY_CURRENT_USER or an open
// key); parts of the path are separated by backslashes. A null or empty
// `subKey` gives `key` itself back. Creates nothing. On failure *result is 0
// and the result is ERROR_FILE_NOT_FOUND (no such key), ERROR_BADDB,
// ERROR_INVALID_HANDLE or ERROR_BAD_PATHNAME.
LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result);

// As RegOpenKeyA, but creates the key and any missing parents first.
LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result);

// Reads the value `valueName` (null or empty: the key's default value).
// `reserved` must be null. With `data` null, gives the type and the size in
// bytes. With `data`, copies the bytes when *dataSize is large enough, else
// fails with ERROR_MORE_DATA and sets *dataSize to the size needed. *type
// and *dataSize are left alone when there is no such value
// (ERROR_FILE_NOT_FOUND); either pointer may be null when not wanted, except
// that `data` needs `dataSize`.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);

// Creates or replaces the value `valueName` with `type` and exactly the
// `dataSize` bytes at `data`. `reserved` must be 0.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

// Closes a key opened by RegOpenKeyA or RegCreateKeyA. Closing
// HKEY_CURRENT_USER does nothing and succeeds.
LONG RegCloseKey(HKEY key);

// While one lives, the store's reads on its thread (opening a key, reading a
// value) are answered from one reading of the file, made when it was made,
// rather than each from the file afresh: for a program's start, which reads
// its settings together. A write on that thread ends it for the reads after
// the write. One at a time on a thread.
class RegistrySnapshot {
  public:
    RegistrySnapshot();
    ~RegistrySnapshot();
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

  private:
    struct Held;
    Held* held_;
};

// The text of the most recent failed call on this thread; empty before any.
std::string registryLastError();

// The file that holds the store for the present environment.
std::string registryFilePath();

}  // namespace platform
