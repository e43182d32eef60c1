/*
 * Serves MD5 hashing and RC4 ciphering through integer handles into one process-wide table of
 * contexts, hashes and keys. The usual path is to acquire a context, create a hash, feed it,
 * derive a key from it, then encrypt or decrypt in place; an imported key skips the hash. Public
 * calls that use the table hold its mutex while they do, so threads may share handles. Failures go
 * through one helper that stores the code per thread. A key copies its bytes out of the digest, so
 * it does not depend on the hash afterwards.
 */
#include "Crypto.h"

#include <fcntl.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "UserDirs.h"

namespace platform {
namespace {

// The base provider's default for RC4: 40 key bits, 11 bytes of zero salt.
constexpr std::size_t DefaultKeyBytes = 5;
constexpr std::size_t DefaultSaltBytes = 11;
constexpr DWORD CRYPT_SILENT = 0x40;

// Written only on failure, so after a successful call it still holds the code of an earlier
// failure.
thread_local DWORD lastError = 0;

BOOL fail(DWORD code) {
    lastError = code;
    return 0;
}

struct Hash {
    HCRYPTPROV prov = 0;
    md5_ctx ctx{};
    bool finished = false;
    std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};

    // Finishes the hash on first use and serves the stored digest from then on. The copy is needed
    // because md5_digest resets the context: calling it again would give the digest of an empty
    // message.
    const std::array<std::uint8_t, MD5_DIGEST_SIZE>& value() {
        if (!finished) {
            md5_digest(&ctx, digest.size(), digest.data());
            finished = true;
        }
        return digest;
    }
};

// Holds the key twice: `bytes` as given to the key setup, and `stream`, the RC4 state that moves
// on with each byte ciphered. restart() rebuilds the second from the first, so `bytes` must stay
// unchanged while the key is in use.
struct Key {
    HCRYPTPROV prov = 0;
    std::vector<std::uint8_t> bytes;
    arcfour_ctx stream{};

    void restart() { arcfour_set_key(&stream, bytes.size(), bytes.data()); }
};

// All handles come from one counter, so a handle of one kind is never taken
// for one of another.
struct Handles {
    // Guards the maps and the counter; take() does not lock, so its caller must already hold this.
    std::mutex mutex;
    std::map<HCRYPTPROV, bool> providers;
    std::map<HCRYPTHASH, Hash> hashes;
    std::map<HCRYPTKEY, Key> keys;
    std::uint32_t next = 0x1000;

    // Never gives 0, the value for no handle: after 0xFFFFFFFF the counter wraps to 0 and starts
    // again at 0x1000.
    std::uint32_t take() {
        if (next == 0) next = 0x1000;
        return next++;
    }
};

Handles& handles() {
    static Handles h;
    return h;
}

// Creates the parents one by one, then the directory itself: for "/a/b" it makes "/a", then, when
// no slash is left, the whole string.
bool makeDirectories(const std::string& dir) {
    for (std::string::size_type pos = 0; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST was accepted above even for a plain file, so the result still has to prove to be a
    // directory.
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name becomes a single path component, so a slash or a dot name, which would lead out of the
// container directory, is refused.
bool validContainerName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

BOOL openContainer(const std::string& name, bool create) {
    const std::string dir = keyContainerDirectory();
    const std::string path = dir + "/" + name;
    if (!create) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return fail(errno == ENOENT ? NTE_BAD_KEYSET : NTE_FAIL);
        return S_ISREG(st.st_mode) ? 1 : fail(NTE_BAD_KEYSET);
    }
    if (!makeDirectories(dir)) return fail(NTE_FAIL);
    // O_EXCL makes the test for an existing container and its creation one
    // step, so two programs starting at once cannot both create it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno == EEXIST ? NTE_EXISTS : NTE_FAIL);
    close(fd);
    return 1;
}

// Puts the value together bytewise, so neither the blob's alignment nor the machine's byte order
// matters: 01 68 00 00 gives 0x6801, CALG_RC4.
std::uint32_t littleEndian32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Needs a non-null `length`, which CryptGetHashParam checks first. *length becomes 4 on every
// path: size query, short buffer and success.
BOOL giveParam(std::uint32_t value, BYTE* data, DWORD* length) {
    const std::array<BYTE, 4> bytes{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                    static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    if (data != nullptr) {
        if (*length < bytes.size()) {
            *length = bytes.size();
            return fail(ERROR_MORE_DATA);
        }
        std::copy(bytes.begin(), bytes.end(), data);
    }
    *length = bytes.size();
    return 1;
}

// Serves both directions, since RC4 XORs the data with its key stream. The stream's position lives
// in the key: ciphering 3 bytes and then 5 uses the same stream bytes as ciphering 8 at once,
// provided the first call is not final.
BOOL cipher(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
            DWORD bufferLength) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    const auto it = h.keys.find(key);
    if (it == h.keys.end()) return fail(ERROR_INVALID_HANDLE);
    if (hash != 0) return fail(NTE_BAD_HASH);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (dataLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // RC4 is a stream cipher: the output is as long as the input.
    if (data == nullptr) return 1;
    // Tested before the stream moves, so a caller can retry with a larger buffer and lose no key
    // stream.
    if (*dataLength > bufferLength) return fail(ERROR_MORE_DATA);
    Key& k = it->second;
    arcfour_crypt(&k.stream, *dataLength, data, data);
    if (final != 0) k.restart();
    return 1;
}

}  // namespace

std::string keyContainerDirectory() { return platform::productDataHome() + "/containers"; }

DWORD cryptLastError() { return lastError; }

BOOL CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider,
                          DWORD provType, DWORD flags) {
    if (prov == nullptr) return fail(ERROR_INVALID_PARAMETER);
    *prov = 0;
    if (provider != nullptr && std::strcmp(provider, MS_DEF_PROV_A) != 0) {
        return fail(NTE_KEYSET_NOT_DEF);
    }
    if (provType != PROV_RSA_FULL) return fail(NTE_PROV_TYPE_NO_MATCH);
    const std::string_view name = container == nullptr ? std::string_view() : container;
    // Silent mode changes nothing here, as no call shows a prompt, so the bit is dropped before
    // the modes are compared exactly.
    const DWORD mode = flags & ~CRYPT_SILENT;
    if (mode == CRYPT_VERIFYCONTEXT) {
        if (!name.empty()) return fail(NTE_BAD_FLAGS);
    } else if (mode == 0 || mode == CRYPT_NEWKEYSET) {
        if (!validContainerName(name)) return fail(NTE_BAD_KEYSET_PARAM);
        if (!openContainer(std::string(name), mode == CRYPT_NEWKEYSET)) return 0;
    } else {
        return fail(NTE_BAD_FLAGS);
    }
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    *prov = h.take();
    h.providers.emplace(*prov, true);
    return 1;
}

// Non-zero flags are reported only at the end, so the context and its hashes and keys are gone
// even when the call fails with NTE_BAD_FLAGS.
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (h.providers.erase(prov) == 0) return fail(NTE_BAD_UID);
    std::erase_if(h.hashes, [prov](const auto& entry) { return entry.second.prov == prov; });
    std::erase_if(h.keys, [prov](const auto& entry) { return entry.second.prov == prov; });
    return flags == 0 ? 1 : fail(NTE_BAD_FLAGS);
}

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (h.providers.count(prov) == 0) return fail(NTE_BAD_UID);
    if (alg != CALG_MD5) return fail(NTE_BAD_ALGID);
    if (key != 0) return fail(NTE_BAD_KEY);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (hash == nullptr) return fail(ERROR_INVALID_PARAMETER);
    *hash = h.take();
    Hash& made = h.hashes[*hash];
    made.prov = prov;
    md5_init(&made.ctx);
    return 1;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    const auto it = h.hashes.find(hash);
    if (it == h.hashes.end()) return fail(ERROR_INVALID_HANDLE);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (data == nullptr && length != 0) return fail(ERROR_INVALID_PARAMETER);
    // The context was reset when the digest was taken, so more data would start a new message
    // rather than extend the old one.
    if (it->second.finished) return fail(NTE_BAD_HASH_STATE);
    if (length != 0) md5_update(&it->second.ctx, length, data);
    return 1;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    const auto it = h.hashes.find(hash);
    if (it == h.hashes.end()) return fail(ERROR_INVALID_HANDLE);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (length == nullptr) return fail(ERROR_INVALID_PARAMETER);
    switch (param) {
        case HP_ALGID:
            return giveParam(CALG_MD5, data, length);
        case HP_HASHSIZE:
            return giveParam(MD5_DIGEST_SIZE, data, length);
        case HP_HASHVAL: {
            // Asking only for the size, or offering too small a buffer, leaves the hash open for
            // more data; copying the digest out finishes it.
            if (data != nullptr) {
                if (*length < MD5_DIGEST_SIZE) {
                    *length = MD5_DIGEST_SIZE;
                    return fail(ERROR_MORE_DATA);
                }
                const auto& digest = it->second.value();
                std::copy(digest.begin(), digest.end(), data);
            }
            *length = MD5_DIGEST_SIZE;
            return 1;
        }
        default:
            return fail(NTE_BAD_TYPE);
    }
}

BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (h.providers.count(prov) == 0) return fail(NTE_BAD_UID);
    if (alg != CALG_RC4) return fail(NTE_BAD_ALGID);
    const auto hash = h.hashes.find(baseData);
    if (hash == h.hashes.end() || hash->second.prov != prov) return fail(NTE_BAD_HASH);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (key == nullptr) return fail(ERROR_INVALID_PARAMETER);

    const auto& digest = hash->second.value();
    Key made;
    made.prov = prov;
    made.bytes.assign(digest.begin(), digest.begin() + DefaultKeyBytes);
    // The zeros are part of the key: RC4's setup depends on the key length, so 5 + 11 = 16 bytes
    // give another stream than the 5 alone.
    made.bytes.resize(DefaultKeyBytes + DefaultSaltBytes, 0);
    made.restart();
    *key = h.take();
    h.keys.emplace(*key, std::move(made));
    return 1;
}

BOOL CryptImportKey(HCRYPTPROV prov, const BYTE* blob, DWORD blobLength, HCRYPTKEY pubKey,
                    DWORD flags, HCRYPTKEY* key) {
    constexpr DWORD HeaderBytes = 12;  // BLOBHEADER and the key's length
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (h.providers.count(prov) == 0) return fail(NTE_BAD_UID);
    if (blob == nullptr || key == nullptr) return fail(ERROR_INVALID_PARAMETER);
    if (pubKey != 0) return fail(NTE_BAD_KEY);
    if (flags != 0) return fail(NTE_BAD_FLAGS);
    if (blobLength < HeaderBytes) return fail(NTE_BAD_DATA);
    if (blob[0] != PLAINTEXTKEYBLOB || blob[1] != CUR_BLOB_VERSION) return fail(NTE_BAD_TYPE);
    if (littleEndian32(blob + 4) != CALG_RC4) return fail(NTE_BAD_ALGID);
    const std::uint32_t keyBytes = littleEndian32(blob + 8);
    // The range is tested before the sum, which therefore stays at or below 12 + 256 = 268 and
    // cannot wrap. A 16-byte key needs a blob of exactly 28 bytes.
    if (keyBytes < ARCFOUR_MIN_KEY_SIZE || keyBytes > ARCFOUR_MAX_KEY_SIZE ||
        blobLength != HeaderBytes + keyBytes) {
        return fail(NTE_BAD_DATA);
    }
    Key made;
    made.prov = prov;
    made.bytes.assign(blob + HeaderBytes, blob + HeaderBytes + keyBytes);
    made.restart();
    *key = h.take();
    h.keys.emplace(*key, std::move(made));
    return 1;
}

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength, DWORD bufferLength) {
    return cipher(key, hash, final, flags, data, dataLength, bufferLength);
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength) {
    // The data's own length stands in for the buffer's, so the size test in cipher() passes; a
    // null pointer is refused there before the 0 matters.
    return cipher(key, hash, final, flags, data, dataLength,
                  dataLength == nullptr ? 0 : *dataLength);
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    const auto it = h.keys.find(key);
    if (it == h.keys.end()) return fail(ERROR_INVALID_HANDLE);
    std::fill(it->second.bytes.begin(), it->second.bytes.end(), 0);
    h.keys.erase(it);
    return 1;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    return h.hashes.erase(hash) != 0 ? 1 : fail(ERROR_INVALID_HANDLE);
}

}  // namespace platform
