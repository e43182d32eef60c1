// What the saver and kova-auth, the helper that asks PAM about the login
// password, say to each other. Header only: the helper includes it without
// linking the platform library.
//
// The helper finds a stream socket as descriptor 3. The saver writes what
// was typed into the prompt and shuts its side for writing; the helper reads
// to the end, asks PAM, and answers with one line before it ends: Accepted,
// or Refused followed by the one line that tells the person at the prompt
// why. Only Accepted, whole, from a helper that then ends with status 0,
// ends the show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::loginwire {

// The helper's end of the socket, as it finds it when it starts.
inline constexpr int HelperSocket = 3;
// More than the prompt's box can hold in any encoding; a longer text is
// refused unread.
inline constexpr std::size_t MaxTyped = 1024;
// The longest answer the saver reads, the reason included.
inline constexpr std::size_t MaxAnswer = 512;

inline constexpr char Accepted[] = "ok\n";
inline constexpr char Refused[] = "no ";

// The start of every reason that is no answer about the password itself.
inline constexpr char CannotCheck[] = "The login password cannot be checked: ";

// The longest reason either side passes on.
inline constexpr std::size_t MaxReason = 300;

// `text` as one line of at most `limit` bytes: control characters become
// blanks, blanks at either end go, and a cut falls between UTF-8 sequences.
inline std::string oneLine(std::string_view text, std::size_t limit = MaxReason) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}

}  // namespace platform::loginwire
