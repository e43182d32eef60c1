// A cryptographic provider with the calls and the behaviour of the system's
// base provider ("Microsoft Base Cryptographic Provider v1.0", PROV_RSA_FULL)
// for what the programs use: MD5 hashes and RC4 keys derived from them.
// MD5 and RC4 are Nettle's.
//
// Key containers are per user: a container is a marker file
// ${XDG_DATA_HOME:-~/.local/share}/PRODUCT/containers/<name>, PRODUCT being
// the name the program gave platform::setProductName (directories 0700,
// file 0600). It holds no keys; it only has to exist for a context to be
// acquired on it.
//
// Key derivation with flags 0 is the base provider's documented default for
// RC4: a 40-bit key with eleven bytes of zero salt. The RC4 key is the first
// five bytes of the MD5 digest followed by eleven zero bytes, sixteen in all,
// so that files written by that provider read back here.
//
// Every call gives 1 (TRUE) on success and 0 (FALSE) on failure;
// cryptLastError() then tells why (Win32 NTE_* codes). Handles are integers;
// a handle that is not open, or of the wrong kind, fails. Releasing a context
// makes its hashes and keys invalid too.
#pragma once

#include <cstdint>
#include <string>

#include "WinTypes.h"

namespace platform {

using ALG_ID = std::uint32_t;
using HCRYPTPROV = std::uint32_t;
using HCRYPTHASH = std::uint32_t;
using HCRYPTKEY = std::uint32_t;

inline constexpr char MS_DEF_PROV_A[] = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr DWORD PROV_RSA_FULL = 1;

inline constexpr DWORD CRYPT_NEWKEYSET = 0x8;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;

inline constexpr ALG_ID CALG_MD5 = 0x8003;
inline constexpr ALG_ID CALG_RC4 = 0x6801;

inline constexpr DWORD HP_ALGID = 0x1;
inline constexpr DWORD HP_HASHVAL = 0x2;
inline constexpr DWORD HP_HASHSIZE = 0x4;

// Key blob for CryptImportKey: a BLOBHEADER (type, version, reserved, the
// algorithm, little-endian), the key's length in bytes as a 32-bit
// little-endian number, then the key's bytes.
inline constexpr BYTE PLAINTEXTKEYBLOB = 0x8;
inline constexpr BYTE CUR_BLOB_VERSION = 2;

// Besides these, cryptLastError() gives ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER and ERROR_MORE_DATA (WinTypes.h).
inline constexpr DWORD NTE_BAD_UID = 0x80090001u;  // not an acquired context
inline constexpr DWORD NTE_BAD_HASH = 0x80090002u;
inline constexpr DWORD NTE_BAD_KEY = 0x80090003u;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008u;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009u;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000Au;
inline constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000Bu;
inline constexpr DWORD NTE_EXISTS = 0x8009000Fu;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016u;
inline constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017u;
inline constexpr DWORD NTE_KEYSET_NOT_DEF = 0x80090019u;
inline constexpr DWORD NTE_PROV_TYPE_NO_MATCH = 0x8009001Bu;
inline constexpr DWORD NTE_BAD_KEYSET_PARAM = 0x8009001Fu;
inline constexpr DWORD NTE_FAIL = 0x80090020u;
inline constexpr DWORD NTE_BAD_DATA = 0x80090005u;

// Acquires a context on the container `container` of `provider` (null: the
// base provider) of type `provType`. flags 0 opens an existing container
// (NTE_BAD_KEYSET when there is none); CRYPT_NEWKEYSET creates one
// (NTE_EXISTS when it exists, NTE_FAIL when it cannot be made);
// CRYPT_VERIFYCONTEXT needs a null container and touches no container.
BOOL CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider,
                          DWORD provType, DWORD flags);

// Releases a context; flags must be 0.
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);

// Creates an MD5 hash object; `key` and `flags` must be 0.
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);

// Adds `length` bytes to the hash; fails with NTE_BAD_HASH_STATE once the
// hash's value has been taken (by CryptGetHashParam or CryptDeriveKey).
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);

// HP_HASHVAL (the digest), HP_HASHSIZE (16) or HP_ALGID. With `data` null,
// gives the size needed; ERROR_MORE_DATA when *length is too small.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);

// Derives an RC4 key from the hash's value, the base provider's way (see
// above). Only flags 0 is supported.
BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key);

// Imports a raw RC4 key from a PLAINTEXTKEYBLOB of 1 to 256 key bytes.
BOOL CryptImportKey(HCRYPTPROV prov, const BYTE* blob, DWORD blobLength, HCRYPTKEY pubKey,
                    DWORD flags, HCRYPTKEY* key);

// Enciphers *dataLength bytes at `data` in place. The key stream goes on
// from call to call until a call with `final` non-zero, after which the key
// starts afresh. With `data` null, gives the length needed in *dataLength.
// ERROR_MORE_DATA when `bufferLength` is less than *dataLength. `hash` and
// `flags` must be 0.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength, DWORD bufferLength);

// Deciphers in place, as CryptEncrypt.
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength);

BOOL CryptDestroyKey(HCRYPTKEY key);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// Why the most recent failed call on this thread failed.
DWORD cryptLastError();

// The directory that holds the present user's key containers.
std::string keyContainerDirectory();

}  // namespace platform
