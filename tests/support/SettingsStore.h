// The programs' settings in the settings store, under basRegistry::KovaKey:
// written and read as the programs do, or as the store's raw values.
#pragma once

#include <string>

#include "Registry.h"

namespace fixtures {

// As the options program stores a setting: numeric text becomes a number.
void setSetting(const std::string& name, const std::string& value);
// As the programs read one: the value as text, empty when there is none.
std::string setting(const std::string& name);

// A value as the store holds it. Unless `status` is ERROR_SUCCESS, `type` is
// 0 and there are no bytes.
struct StoredValue {
    platform::LONG status = platform::ERROR_SUCCESS;
    platform::DWORD type = 0;
    std::string bytes;
};
StoredValue storedValue(const std::string& name);
// Stores `bytes` as a value of `type`, the key made when it is missing;
// gives the store's status.
platform::LONG setStoredValue(const std::string& name, platform::DWORD type,
                              const std::string& bytes);
// Stores `text` as text, even where it looks like a number. Throws
// std::runtime_error when it cannot.
void setSettingText(const std::string& name, const std::string& text);

}  // namespace fixtures
