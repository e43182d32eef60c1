// The per-application settings store: (application, section, key) -> text.
// Kept in the toolkit's own files, apart from the programs' settings store,
// below the directory of the product's name (platform::productName).
// A value reads back as the bytes written, UTF-8 or not.
#pragma once

#include <string>

namespace toolkit {

// Writes the value at once. Throws platform::Error(PathFileAccess) when the
// store cannot be written.
void SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value);
// The value, or `fallback` when there is none.
std::string GetSetting(const std::string& appName, const std::string& section,
                       const std::string& key, const std::string& fallback = {});

}  // namespace toolkit
