/*
 * Keys live in a map under their folded path, while Key::path and Value::name keep the spelling
 * first used.
 */
#include "platform/RegistryModel.h"

namespace platform::registry {

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Key& ensureKey(Keys& keys, const std::string& path) {
    std::string::size_type pos = 0;
    for (;;) {
        // Each turn takes a longer prefix: "A\B" enters "A", then "A\B", and the last one is
        // returned. An empty path enters only the root, "".
        pos = path.find('\\', pos);
        const std::string prefix = path.substr(0, pos);
        auto [it, inserted] = keys.try_emplace(folded(prefix));
        if (inserted) it->second.path = prefix;
        if (pos == std::string::npos) return it->second;
        ++pos;
    }
}

Value* findValue(Key& key, std::string_view name) {
    const std::string wanted = folded(name);
    for (Value& v : key.values) {
        if (folded(v.name) == wanted) return &v;
    }
    return nullptr;
}

void putValue(Key& key, Value value) {
    if (Value* existing = findValue(key, value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        key.values.push_back(std::move(value));
    }
}

}  // namespace platform::registry
