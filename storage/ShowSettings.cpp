#include "storage/ShowSettings.h"

#include <exception>

#include "Registry.h"
#include "storage/basRegistry.h"

namespace showSettings {

std::uint32_t parse(const Value& value, const std::string& text) {
    try {
        const std::string separator = basRegistry::DecimalSeparator();
        if (!basRegistry::IsNumeric(text, separator)) return value.fallback;
        const std::int32_t number = basRegistry::ToInt32(text, separator);
        // The sign is tested first, since the cast would turn -1 into 4,294,967,295. For Order,
        // "1.5" rounds to 2, exceeds the max of 1 and gives 0.
        if (number < 0 || static_cast<std::uint32_t>(number) > value.max) return value.fallback;
        return static_cast<std::uint32_t>(number);
    } catch (const std::exception&) {
        return value.fallback;  // beyond 32 bits
    }
}

std::uint32_t read(const Value& value) {
    try {
        return parse(value, basRegistry::QueryValue(platform::HKEY_CURRENT_USER,
                                                    basRegistry::KovaKey, value.name));
    } catch (const std::exception&) {
        return value.fallback;
    }
}

}  // namespace showSettings

ShowSettings ShowSettings::stored() {
    using namespace showSettings;
    ShowSettings s;
    s.shuffled = read(Order) == 1;
    s.subfolders = read(Subfolders) == 1;
    s.transitionMs = read(Transition);
    s.captions = static_cast<int>(read(Captions));
    s.blankAfterSeconds = read(BlankAfter);
    s.eachMonitor = read(EachMonitor) == 1;
    return s;
}
