#include "RegistryModel.h"

#include <atomic>

namespace platform::registry {
namespace {

std::atomic<std::uint64_t> namesLookedAt{0};

void lookedAt(std::size_t bytes) { namesLookedAt.fetch_add(bytes, std::memory_order_relaxed); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// What a key's section takes in the file beside its path: the blank line
// before it, "[HKEY_CURRENT_USER\" and "]\n".
constexpr std::size_t SectionFrameBytes = 22;

}  // namespace

std::string folded(std::string_view text) {
    lookedAt(text.size());
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool sameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        lookedAt(1);
        return false;
    }
    std::size_t i = 0;
    while (i < a.size() && lower(a[i]) == lower(b[i])) ++i;
    lookedAt(i + 1);
    return i == a.size();
}

std::uint64_t nameBytesLookedAt() { return namesLookedAt.load(std::memory_order_relaxed); }

const Value* Key::find(std::string_view name) const {
    const auto it = positions_.find(folded(name));
    return it == positions_.end() ? nullptr : &values_[it->second];
}

void Key::put(std::string_view name, DWORD type, std::string_view data) {
    const auto [it, inserted] = positions_.try_emplace(folded(name), values_.size());
    if (inserted) {
        values_.push_back(Value{std::string(name), type, std::string(data)});
        return;
    }
    Value& existing = values_[it->second];
    existing.type = type;
    existing.data.assign(data);
}

Key* Keys::ensure(std::string_view path) {
    if (SectionFrameBytes + path.size() > LargestStore) return nullptr;
    const std::string wanted = folded(path);
    if (const auto it = keys_.find(wanted); it != keys_.end()) return &it->second;

    // Up from the key itself to the nearest parent there is, each prefix a
    // view of the one folded path; what the missing keys take is counted
    // before any of them is made.
    std::size_t firstMissing = 0;  // where the outermost missing key's last part begins
    std::size_t adding = SectionFrameBytes + wanted.size();
    for (std::size_t end = wanted.rfind('\\'); end != std::string::npos && end != 0;
         end = wanted.rfind('\\', end - 1)) {
        if (keys_.find(std::string_view(wanted).substr(0, end)) != keys_.end()) {
            firstMissing = end + 1;
            break;
        }
        adding += SectionFrameBytes + end;
        if (fileBytes_ + adding > LargestStore) return nullptr;
    }
    if (fileBytes_ + adding > LargestStore) return nullptr;

    Key* key = nullptr;
    for (std::size_t end = wanted.find('\\', firstMissing);; end = wanted.find('\\', end + 1)) {
        const std::size_t length = end == std::string::npos ? wanted.size() : end;
        key = &keys_.try_emplace(wanted.substr(0, length), std::string(path.substr(0, length)))
                   .first->second;
        if (end == std::string::npos) break;
    }
    fileBytes_ += adding;
    return key;
}

const Key* Keys::find(std::string_view path) const {
    const auto it = keys_.find(folded(path));
    return it == keys_.end() ? nullptr : &it->second;
}

}  // namespace platform::registry
