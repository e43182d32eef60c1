// The registry store's contents as its file holds them: keys by path, each
// with its values in the order they were first written. Key paths and value
// names compare without regard to ASCII case; every other byte compares as
// it is, so names that are not UTF-8 are kept and found exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "WinTypes.h"

namespace platform::registry {

// The most bytes the store's file may hold. The programs' settings take a
// few hundred; a larger file is damaged or hostile, and reading it must not
// hold up the lock, so it is neither read nor written.
inline constexpr std::size_t LargestStore = 16u * 1024 * 1024;

// `text` with the ASCII capitals in lower case and every other byte as it is.
std::string folded(std::string_view text);

// Whether `a` and `b` are equal without regard to ASCII case.
bool sameFolded(std::string_view a, std::string_view b);

// The bytes of names that folded() and sameFolded() have looked at in this
// process so far: the work of finding keys and values by name, which an
// index keeps to a few times the length of what is looked up, where a scan
// of the others would grow with their number.
std::uint64_t nameBytesLookedAt();

struct Value {
    std::string name;  // as first written
    DWORD type = 0;
    std::string data;
};

class Key {
  public:
    explicit Key(std::string path) : path_(std::move(path)) {}

    // The path as the key was first created, without the root's name; ""
    // for the root itself.
    const std::string& path() const { return path_; }
    const std::vector<Value>& values() const { return values_; }

    // The value `name`, or null.
    const Value* find(std::string_view name) const;

    // Gives the value `name` `type` and `data`. A value of that name keeps
    // its place and its first spelling.
    void put(std::string_view name, DWORD type, std::string_view data);

  private:
    std::string path_;
    std::vector<Value> values_;
    std::unordered_map<std::string, std::size_t> positions_;  // folded name -> index
};

// The keys of the store. Every parent of a key is a key too, as creating a
// key creates its missing parents.
class Keys {
  public:
    using ByFoldedPath = std::map<std::string, Key, std::less<>>;

    // The key `path` (parts separated by backslashes, none empty), made
    // with its missing parents. Null, and nothing made, when the keys would
    // then take more than LargestStore in the file: each key is written with
    // its whole path, so a deep path costs the square of its length.
    Key* ensure(std::string_view path);

    // The key `path`, or null.
    const Key* find(std::string_view path) const;

    // The keys ordered by folded path, as the file lists them: every parent
    // before its children.
    const ByFoldedPath& byFoldedPath() const { return keys_; }

  private:
    ByFoldedPath keys_;
    std::size_t fileBytes_ = 0;  // what the keys' sections take in the file
};

}  // namespace platform::registry
