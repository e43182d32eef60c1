/*
 * Answers registry calls by turning a handle and a sub-key into a full key path, then reading or
 * changing the keys in the store's file. Handles stand for paths, not for loaded keys, so reads
 * and writes look their key up again and a handle outlives changes to the file. Reads go through
 * readKeys, which prefers the thread's snapshot; writes first drop that snapshot, then run a
 * callback inside registry::modify. The handle table is shared by all threads under its own mutex,
 * while the snapshot pointer is per thread.
 */
#include "Registry.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "RegistryError.h"
#include "RegistryFile.h"
#include "RegistryModel.h"

namespace platform {
namespace {

using registry::Change;
using registry::fail;
using registry::Keep;
using registry::Keys;

// ---------------------------------------------------------------- snapshot

struct Snapshot {
    registry::Loaded loaded;
    // The text of a failed load, kept because a later failure on the thread would replace it
    // before the snapshot is read.
    std::string error;
};
// The one the reads on this thread take, while there is one and no write
// has ended it.
thread_local const Snapshot* current = nullptr;

// The store's keys: the snapshot's, or `scratch` read afresh with `keep`.
const registry::Loaded& readKeys(Keep keep, registry::Loaded& scratch) {
    // A failed snapshot repeats its failure on every read, text included, instead of trying the
    // file again. The reference given back points into the snapshot or into the caller's
    // `scratch`, so it must not outlive its source.
    if (current != nullptr) {
        if (current->loaded.status != ERROR_SUCCESS) fail(current->loaded.status, current->error);
        return current->loaded;
    }
    scratch = registry::load(keep);
    return scratch;
}

// ------------------------------------------------------------------ handles

std::mutex handlesMutex;
std::map<HKEY, std::string> openKeys;  // handle -> key path
HKEY nextHandle = 0x100;

// The root's path is the empty string, so a handle that is not open needs the separate nullopt.
std::optional<std::string> pathOf(HKEY key) {
    if (key == HKEY_CURRENT_USER) return std::string();
    std::lock_guard lock(handlesMutex);
    const auto it = openKeys.find(key);
    if (it == openKeys.end()) return std::nullopt;
    return it->second;
}

// Skips 0, handles still open and the upper half, where HKEY_CURRENT_USER lies. After 0x7FFFFFFF
// the counter reaches 0x80000000, and masking and adding one brings it to 1.
HKEY newHandle(const std::string& path) {
    std::lock_guard lock(handlesMutex);
    while (nextHandle == 0 || (nextHandle & 0x80000000u) != 0 || openKeys.count(nextHandle) != 0) {
        nextHandle = (nextHandle & 0x7FFFFFFFu) + 1;
    }
    const HKEY handle = nextHandle++;
    openKeys.emplace(handle, path);
    return handle;
}

// ------------------------------------------------------------------- checks

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The path of `subKey` below `key`, or a failure code.
LONG subKeyPath(HKEY key, const char* subKey, std::string& path) {
    const std::optional<std::string> base = pathOf(key);
    if (!base) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    const std::string_view sub = subKey == nullptr ? std::string_view() : subKey;
    if (!sub.empty()) {
        if (hasLineBreak(sub)) return fail(ERROR_BAD_PATHNAME, "a key's name holds a line break");
        for (std::size_t p = 0;;) {
            const std::size_t q = sub.find('\\', p);
            // Comes before the end test below, so a trailing backslash is caught too: after "a"
            // and one backslash, p becomes 2, the length. Of two backslashes in a row, the second
            // is found at p itself.
            if (q == p || p == sub.size()) {
                return fail(ERROR_BAD_PATHNAME, "the key path has an empty part");
            }
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
    }
    path = *base;
    // A path directly below the root gets no leading backslash, so "Software" stays as it is.
    if (!base->empty() && !sub.empty()) path += '\\';
    path += sub;
    return ERROR_SUCCESS;
}

LONG openOrCreate(HKEY key, const char* subKey, HKEY* result, bool create) {
    if (result == nullptr) return fail(ERROR_INVALID_PARAMETER, "no place for the key handle");
    *result = 0;
    std::string path;
    if (const LONG r = subKeyPath(key, subKey, path); r != ERROR_SUCCESS) return r;
    // No new handle is made, so closing the result closes `key` itself, unless that is the root.
    if (subKey == nullptr || *subKey == '\0') {
        *result = key;
        return ERROR_SUCCESS;
    }
    registry::Loaded scratch;
    const registry::Loaded& loaded = readKeys(Keep::none(), scratch);
    if (loaded.status != ERROR_SUCCESS) return loaded.status;
    if (const registry::Key* found = loaded.keys.find(path)) {
        // Names match without regard to case, so the handle takes its path from the found key
        // rather than from the caller's spelling.
        path = found->path();
    } else {
        if (!create) return fail(ERROR_FILE_NOT_FOUND, "no key " + path);
        current = nullptr;
        const LONG r = registry::modify([&](Keys& keys) {
            // Looked up again because another program may have made the key between the read above
            // and this change.
            if (keys.find(path) != nullptr) return Change::None;
            return keys.ensure(path) != nullptr ? Change::Made : Change::TooLarge;
        });
        if (r != ERROR_SUCCESS) return r;
    }
    *result = newHandle(path);
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
    return openOrCreate(key, subKey, result, false);
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result) {
    return openOrCreate(key, subKey, result, true);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    if (reserved != nullptr) return fail(ERROR_INVALID_PARAMETER, "reserved must be null");
    if (data != nullptr && dataSize == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, "a data buffer needs its size");
    }
    const std::optional<std::string> path = pathOf(key);
    if (!path) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    const std::string_view name = valueName == nullptr ? "" : valueName;
    registry::Loaded scratch;
    const registry::Loaded& loaded = readKeys(Keep::one(*path, name), scratch);
    if (loaded.status != ERROR_SUCCESS) return loaded.status;
    const registry::Key* found = loaded.keys.find(*path);
    if (found == nullptr) return fail(ERROR_FILE_NOT_FOUND, "no key " + *path);
    const registry::Value* v = found->find(name);
    if (v == nullptr) return fail(ERROR_FILE_NOT_FOUND, "no such value");

    const auto size = static_cast<DWORD>(v->data.size());
    // Set before the size is tested, so a caller whose buffer is too small still learns the type.
    if (type != nullptr) *type = v->type;
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (*dataSize < size) {
        *dataSize = size;
        return fail(ERROR_MORE_DATA, "the buffer is smaller than the value");
    }
    std::memcpy(data, v->data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    if (reserved != 0) return fail(ERROR_INVALID_PARAMETER, "reserved must be 0");
    if (data == nullptr && dataSize != 0) return fail(ERROR_INVALID_PARAMETER, "no data");
    const std::string_view name = valueName == nullptr ? "" : valueName;
    if (hasLineBreak(name)) return fail(ERROR_BAD_PATHNAME, "a value's name holds a line break");
    const std::optional<std::string> path = pathOf(key);
    if (!path) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    // Every byte of a value takes at least one in the file.
    if (dataSize > registry::LargestStore || name.size() > registry::LargestStore) {
        return fail(ERROR_CANTWRITE, "the value is larger than the store may grow (16 MiB)");
    }

    const std::string_view bytes =
        data == nullptr ? std::string_view()
                        : std::string_view(reinterpret_cast<const char*>(data), dataSize);
    // Dropped before the write, even one that then fails, so that later reads on this thread go to
    // the file.
    current = nullptr;
    return registry::modify([&](Keys& keys) {
        // The key is made again should the file have lost it since it was
        // opened: the value is what the caller wants kept.
        registry::Key* k = keys.ensure(*path);
        if (k == nullptr) return Change::TooLarge;
        // Type and bytes must both match for the value to count as unchanged: four bytes stored as
        // REG_BINARY and now set as REG_DWORD are a change.
        if (const registry::Value* old = k->find(name);
            old != nullptr && old->type == type && old->data == bytes) {
            return Change::None;
        }
        k->put(name, type, bytes);
        return Change::Made;
    });
}

struct RegistrySnapshot::Held : Snapshot {};

RegistrySnapshot::RegistrySnapshot() : held_(new Held) {
    held_->loaded = registry::load(Keep::every());
    if (held_->loaded.status != ERROR_SUCCESS) held_->error = registryLastError();
    current = held_;
}

RegistrySnapshot::~RegistrySnapshot() {
    // A write may have cleared the pointer already; if it still points here it must be reset, as
    // the memory goes next.
    if (current == held_) current = nullptr;
    delete held_;
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard lock(handlesMutex);
    if (openKeys.erase(key) == 0) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    return ERROR_SUCCESS;
}

}  // namespace platform
