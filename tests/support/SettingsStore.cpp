/*
 * Gives tests two ways to the same key: through basRegistry, with the conversions the programs
 * get, and through raw registry calls that keep a value's type and bytes. The raw calls open and
 * close the key themselves and report failure as a status.
 */
#include "SettingsStore.h"

#include <stdexcept>

#include "storage/basRegistry.h"

namespace fixtures {

using namespace platform;

void setSetting(const std::string& name, const std::string& value) {
    basRegistry::SetValue(HKEY_CURRENT_USER, basRegistry::KovaKey, name, value);
}

std::string setting(const std::string& name) {
    return basRegistry::QueryValue(HKEY_CURRENT_USER, basRegistry::KovaKey, name);
}

StoredValue storedValue(const std::string& name) {
    StoredValue v;
    HKEY key = 0;
    v.status = RegOpenKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key);
    if (v.status != ERROR_SUCCESS) return v;
    DWORD size = 0;
    // The first query passes no buffer and learns the size; the second fills a string of that
    // size.
    v.status = RegQueryValueExA(key, name.c_str(), nullptr, &v.type, nullptr, &size);
    if (v.status == ERROR_SUCCESS) {
        v.bytes.assign(size, '?');
        v.status = RegQueryValueExA(key, name.c_str(), nullptr, &v.type,
                                    reinterpret_cast<BYTE*>(v.bytes.data()), &size);
    }
    RegCloseKey(key);
    // Drops any type or bytes from a query that failed.
    if (v.status != ERROR_SUCCESS) v = StoredValue{v.status, 0, {}};
    return v;
}

LONG setStoredValue(const std::string& name, DWORD type, const std::string& bytes) {
    HKEY key = 0;
    if (const LONG r = RegCreateKeyA(HKEY_CURRENT_USER, basRegistry::KovaKey, &key);
        r != ERROR_SUCCESS) {
        return r;
    }
    const LONG r =
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return r;
}

void setSettingText(const std::string& name, const std::string& text) {
    // The NUL is stored too: "12" becomes three bytes of REG_SZ.
    if (setStoredValue(name, REG_SZ, text + '\0') != ERROR_SUCCESS) {
        throw std::runtime_error("cannot store the setting " + name);
    }
}

}  // namespace fixtures
