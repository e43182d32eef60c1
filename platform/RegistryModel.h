// The registry store's contents as its file holds them: keys by path, each
// with its values in the order they were first written. Key paths and value
// names compare without regard to ASCII case.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace platform::registry {

struct Value {
    std::string name;
    DWORD type = 0;
    std::string data;
};

struct Key {
    std::string path;  // as first created, without the root's name; "" is the root
    std::vector<Value> values;
};

// `text` with the ASCII capitals in lower case and every other byte as it is.
std::string folded(std::string_view text);

// Keys by their folded path. Sorting puts every parent before its children.
using Keys = std::map<std::string, Key>;

// The key `path`, made with its missing parents.
Key& ensureKey(Keys& keys, const std::string& path);

// The value `name` of `key`, or null.
Value* findValue(Key& key, std::string_view name);

// Adds `value` to `key`, or replaces the type and data of the value of its
// name.
void putValue(Key& key, Value value);

}  // namespace platform::registry
