// The show's further settings, beyond the picture directory, the seconds
// and the password: values of the same key, read by the saver and set in the
// options program's "More options" window. Each one missing, empty, not a
// number, negative or out of its range means its default, which is the show
// as it always was.
#pragma once

#include <cstdint>
#include <string>

namespace showSettings {

// One whole-number value of the KOVA key: its name, the number that stands
// when it is unusable, and the largest number it takes.
struct Value {
    const char* name;
    std::uint32_t fallback;
    std::uint32_t max;
};

// 1: every picture once a round, in a new order each round.
inline constexpr Value Order{"Order", 0, 1};
// 1: the pictures of every folder below the picture directory too.
inline constexpr Value Subfolders{"Subfolders", 0, 1};
// Milliseconds the next picture takes to fade in; 0 a cut.
inline constexpr Value Transition{"Transition", 0, 60'000};
// 0 none, 1 the file's name, 2 its name and the date it was taken.
inline constexpr Value Captions{"Captions", 0, 2};
// Seconds of show after which the screen turns black; 0 never.
inline constexpr Value BlankAfter{"BlankAfter", 0, 2'147'483};
// 1: each monitor shows a picture of its own.
inline constexpr Value EachMonitor{"EachMonitor", 0, 1};
// 1, with PasswordEnabled 1: the prompt asks for the login password, which
// PAM checks, in place of the one in the password file.
inline constexpr Value LoginPassword{"LoginPassword", 0, 1};
// 1: the password box has the focus as soon as the prompt opens, and the key
// that opens it is the password's first character; 0: a click into the box
// comes first.
inline constexpr Value TypeAtOnce{"TypeAtOnce", 0, 1};

// `text` as the value `value` holds it: a whole number from 0 to its max
// (numeric text rounded as the store rounds it); its fallback for anything
// else. Never throws.
std::uint32_t parse(const Value& value, const std::string& text);

// The value as stored for the current user, parsed. Never throws: a store
// that cannot be read gives the fallback.
std::uint32_t read(const Value& value);

}  // namespace showSettings

// What the show does beyond the defaults, all read at once.
struct ShowSettings {
    bool shuffled = false;
    bool subfolders = false;
    std::uint32_t transitionMs = 0;
    // 0 none, 1 names, 2 names and dates.
    int captions = 0;
    std::uint32_t blankAfterSeconds = 0;
    bool eachMonitor = false;
    bool typeAtOnce = false;

    // As stored for the current user. Never throws.
    static ShowSettings stored();
};
