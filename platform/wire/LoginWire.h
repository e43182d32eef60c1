// What the saver and kova-auth, the helper that asks PAM about the login
// password, say to each other. Header only: the helper includes it without
// linking the platform library.
//
// The helper finds a stream socket as descriptor 3. The saver writes what
// was typed into the prompt and shuts its side for writing; the helper reads
// to the end and asks PAM. While PAM works, each message of its conversation
// ("Place your finger", "Your password has expired") comes as a line of its
// own, Said followed by the text; last comes one line before the helper
// ends: Accepted, or Refused followed by the one line that tells the person
// at the prompt why. Only Accepted, whole and last, from a helper that then
// ends with status 0, ends the show. Every line is plain text of at most
// MaxLine bytes, and there are at most MaxMessages messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::loginwire {

// The helper's end of the socket, as it finds it when it starts.
inline constexpr int HelperSocket = 3;
// More than the prompt's box can hold in any encoding; a longer text is
// refused unread.
inline constexpr std::size_t MaxTyped = 1024;

inline constexpr char Said[] = "say ";
inline constexpr char Accepted[] = "ok\n";
inline constexpr char Refused[] = "no ";

// The start of every reason that is no answer about the password itself.
inline constexpr char CannotCheck[] = "The login password cannot be checked: ";

// The longest text a line carries, a message or a reason.
inline constexpr std::size_t MaxReason = 300;
// The longest line, its word and its end included.
inline constexpr std::size_t MaxLine = sizeof Said - 1 + MaxReason + 1;
// The most messages one check passes on; the helper drops those beyond.
inline constexpr std::size_t MaxMessages = 32;
// The most the saver reads of one check: every message and the answer.
inline constexpr std::size_t MaxAnswer = (MaxMessages + 1) * MaxLine;

// How long the helper lets PAM work before it gives up, ends all that the
// modules started and says so; the saver gives up on a helper that has not
// answered a little later (saver::LoginPassword::DefaultLimit).
inline constexpr std::chrono::seconds HelperLimit{10};
// How long the helper waits for what the modules started to end once it is
// killed.
inline constexpr std::chrono::seconds EndPatience{2};

namespace detail {

// The code point of the UTF-8 sequence at `at`, and its length; a length of
// 0 for a sequence that is not whole or not the shortest.
inline std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || at + length > text.size()) return {0, 0};
    char32_t code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(i) & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return {0, 0};
    }
    return {code, length};
}

// Characters that draw nothing or move or reorder what follows: control
// characters, line and paragraph separators, and the marks that change the
// direction of text, with which a message could show other words than it
// holds.
inline bool invisible(char32_t code) {
    return code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x200b && code <= 0x200f) || (code >= 0x202a && code <= 0x202e) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

}  // namespace detail

// `text` as one line of plain text of at most `limit` bytes: what draws
// nothing or moves the text becomes a blank, a byte that is no UTF-8 a
// question mark, blanks at either end go, and a cut falls between
// characters.
inline std::string oneLine(std::string_view text, std::size_t limit = MaxReason) {
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = detail::decode(text, at);
        if (length == 0) {
            line += '?';
            ++at;
            continue;
        }
        if (detail::invisible(code)) {
            line += ' ';
        } else {
            line.append(text.substr(at, length));
        }
        at += length;
    }
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
        line.resize(cut);
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return line;
}

}  // namespace platform::loginwire
