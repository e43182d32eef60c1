/*
 * Turns the store's text into keys and values and back. Reading cuts the text into lines, and one
 * loop picks what to do with each by its first character: section names the key that becomes
 * current, value fills it, and a helper that fails leaves its message in error_ and gives back
 * nothing. Writing walks the keys in map order and picks for each value a form that the reader
 * turns back into the same type and bytes. A change to a form on one side therefore needs its
 * match on the other.
 */
#include "platform/RegistryText.h"

#include <cstdio>
#include <vector>

#include "platform/Registry.h"

namespace platform::registry {
namespace {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads a quoted string starting at s[pos] == '"'; moves pos past the
// closing quote. Only \\ and \" are escapes, as in registry export files.
std::optional<std::string> quoted(std::string_view s, std::size_t& pos) {
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) {
                return std::nullopt;
            }
            ++pos;
        }
        out += s[pos];
    }
    return std::nullopt;
}

std::optional<DWORD> hexNumber(std::string_view digits) {
    // Eight digits of four bits each fill 32 bits, so the shifts below lose nothing; a ninth digit
    // is refused rather than cut off.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    DWORD v = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        v = (v << 4) | hexValue(c);
    }
    return v;
}

std::optional<std::string> hexBytes(std::string_view list) {
    std::string compact;
    for (char c : list) {
        if (c != ' ' && c != '\t') compact += c;
    }
    std::string out;
    // An empty list is a value of no bytes, which is also how hexLine writes one.
    if (compact.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = compact.find(',', start);
        const std::string_view token = std::string_view(compact).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        // hexNumber takes up to eight digits, but a token here is one byte: "a" gives 0x0a, "061"
        // is refused. An empty token, as in "61,,00" or after a last comma, fails in hexNumber.
        if (token.size() > 2) return std::nullopt;
        const std::optional<DWORD> byte = hexNumber(token);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

class Parser {
  public:
    // The lines are views into `text`, which must outlive the parser. A line break at the very end
    // adds no further empty line.
    explicit Parser(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    // The keys, or the first line that does not parse.
    std::optional<ParseError> parse(Keys& keys) {
        // Text of nothing but blank lines gives no error and no keys. After an error, the keys and
        // values read up to that line stay in `keys`.
        bool header = false;
        Key* current = nullptr;
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            const std::string_view line = trimmed(lines_[index_]);
            if (line.empty()) continue;
            if (!header) {
                if (line != "REGEDIT4") return error("the file does not begin with REGEDIT4");
                header = true;
            } else if (line.front() == ';') {
                continue;
            } else if (line.front() == '[') {
                std::optional<std::string> path = section(line);
                if (!path) return error_;
                // A section named again, in whatever case, goes on filling the same key, and a
                // value repeated there replaces the earlier one.
                current = &ensureKey(keys, *path);
            } else if (line.front() == '"' || line.front() == '@') {
                if (current == nullptr) return error("a value stands before any key");
                std::optional<Value> v = value(line);
                if (!v) return error_;
                putValue(*current, std::move(*v));
            } else {
                return error("this line is neither a key nor a value");
            }
        }
        return std::nullopt;
    }

  private:
    std::optional<ParseError> error(std::string what) {
        // index_ counts from 0, the reported line from 1. Within a continued hex list index_ has
        // already moved on, so the line given is the last one taken in.
        error_ = ParseError{index_ + 1, std::move(what)};
        return error_;
    }

    std::optional<std::string> section(std::string_view line) {
        // A lone "[" fails here, so past this test the line has at least two characters and the
        // size less 2 cannot wrap.
        if (line.back() != ']') return fault("a key's name is not closed by ]");
        std::string_view name = line.substr(1, line.size() - 2);
        if (!name.empty() && name.front() == '-') return fault("deleting keys is not supported");
        // A name shorter than the root's compares unequal, so remove_prefix below has enough
        // characters to take away.
        if (folded(name.substr(0, RootName.size())) != folded(RootName)) {
            return fault("only keys of HKEY_CURRENT_USER are kept here");
        }
        name.remove_prefix(RootName.size());
        if (name.empty()) return std::string();
        // Refuses a longer word that only starts with the root's name, such as HKEY_CURRENT_USER2.
        if (name.front() != '\\') return fault("only keys of HKEY_CURRENT_USER are kept here");
        name.remove_prefix(1);
        // For "A\B" p goes from 0 to 2, and the loop ends when no backslash is left. Two
        // backslashes in a row give q == p, and one at the end puts p at name.size(). Both are
        // refused because ensureKey would enter a key for the empty part.
        for (std::size_t p = 0;;) {
            const std::size_t q = name.find('\\', p);
            if (q == p || p == name.size()) return fault("a key's name has an empty part");
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
        return std::string(name);
    }

    std::optional<Value> value(std::string_view line) {
        Value v;
        std::size_t pos = 0;
        // For @ the name stays empty, and serializedKeys writes an empty name as @ again.
        if (line.front() == '@') {
            pos = 1;
        } else {
            std::optional<std::string> name = quoted(line, pos);
            if (!name) return faultValue("a value's name is not a well-formed quoted text");
            v.name = std::move(*name);
        }
        std::string_view rest = trimmed(line.substr(pos));
        if (rest.empty() || rest.front() != '=') return faultValue("= is missing after the name");
        rest = trimmed(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            std::size_t p = 0;
            std::optional<std::string> text = quoted(rest, p);
            // p must have reached the end: anything after the closing quote is an error, even a
            // ";" comment.
            if (!text || p != rest.size()) return faultValue("the text is not well-formed");
            v.type = REG_SZ;
            v.data = std::move(*text);
            // The data of a text includes its ending NUL, so "ab" becomes three bytes. The writer
            // takes that NUL off again.
            v.data += '\0';
            return v;
        }
        if (rest.substr(0, 6) == "dword:") {
            const std::optional<DWORD> n = hexNumber(rest.substr(6));
            if (!n) return faultValue("a dword needs one to eight hex digits");
            v.type = REG_DWORD;
            // Lowest byte first, whatever the machine's own order: dword:0000000a becomes 0a 00 00
            // 00.
            for (int i = 0; i < 4; ++i) v.data += static_cast<char>((*n >> (8 * i)) & 0xFF);
            return v;
        }
        if (rest.substr(0, 3) == "hex") {
            rest.remove_prefix(3);
            v.type = REG_BINARY;
            if (!rest.empty() && rest.front() == '(') {
                const std::size_t close = rest.find(')');
                // A missing ) has to be settled first, as close is then npos and no length can be
                // made from it. "hex()" fails too, in hexNumber, for want of digits.
                const std::optional<DWORD> type = close == std::string_view::npos
                                                      ? std::nullopt
                                                      : hexNumber(rest.substr(1, close - 1));
                if (!type) return faultValue("hex( ) needs a type in hex digits");
                v.type = *type;
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return faultValue(": is missing after hex");
            std::string list(rest.substr(1));
            // A line ending in a backslash goes on in the next line.
            while (!list.empty() && list.back() == '\\') {
                // Lines are trimmed before they are joined, so blanks after the backslash do not
                // hide it. Moving index_ on uses the next line up, and parse resumes after the
                // whole list.
                list.pop_back();
                if (index_ + 1 >= lines_.size()) return faultValue("the file ends inside a value");
                list += trimmed(lines_[++index_]);
            }
            std::optional<std::string> bytes = hexBytes(list);
            if (!bytes) return faultValue("the bytes are not hex pairs separated by commas");
            v.data = std::move(*bytes);
            return v;
        }
        return faultValue("the value's data is of no known form");
    }

    // Lets section record an error and return nothing in one statement; faultValue does the same
    // for value's return type.
    std::optional<std::string> fault(std::string what) {
        error(std::move(what));
        return std::nullopt;
    }
    std::optional<Value> faultValue(std::string what) {
        error(std::move(what));
        return std::nullopt;
    }

    std::vector<std::string_view> lines_;
    std::size_t index_ = 0;
    std::optional<ParseError> error_;
};

// ------------------------------------------------------------------ writing

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Escapes just the two characters that quoted accepts after a backslash.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// The quoted form gives back exactly the bytes it was made from only for
// printable ASCII ended by one NUL.
bool fitsQuotedForm(const std::string& data) {
    // A REG_SZ of no bytes does not fit, since reading "" gives one NUL. It is written as hex with
    // an empty list instead.
    if (data.empty() || data.back() != '\0') return false;
    // The last byte is left out as the NUL just checked; a NUL further in fails as a byte below
    // 0x20.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string hexLine(std::string line, const std::string& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const std::string pair{digits[b >> 4], digits[b & 0xF]};
        // The first pair follows the name without a comma and is never wrapped, however long the
        // name.
        if (i == 0) {
            line += pair;
        } else if (line.size() + 3 > 77) {
            // Another ",xx" would pass 77 characters. A continuation line starts with four and
            // grows by three, so it holds 25 pairs in 76 characters, and the ",\" makes 78.
            out += line + ",\\\n";
            line = "  " + pair;
        } else {
            line += "," + pair;
        }
    }
    return out + line + '\n';
}

std::string serializedKeys(const Keys& keys) {
    std::string out = "REGEDIT4\n";
    for (const auto& [id, key] : keys) {
        // A root without values needs no section. Other keys without values are written, or they
        // would be gone after the next read.
        if (key.path.empty() && key.values.empty()) continue;
        out += "\n[";
        out += RootName;
        if (!key.path.empty()) out += "\\" + key.path;
        out += "]\n";
        for (const Value& v : key.values) {
            const std::string name = v.name.empty() ? "@" : quote(v.name);
            if (v.type == REG_SZ && fitsQuotedForm(v.data)) {
                out += name + "=" + quote(std::string_view(v.data).substr(0, v.data.size() - 1)) +
                       "\n";
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                // Puts the lowest-first bytes together from the top: 34 12 00 00 gives
                // dword:00001234. A REG_DWORD of any other length takes the hex form with its type
                // number, which keeps its bytes.
                DWORD n = 0;
                for (int i = 3; i >= 0; --i) {
                    // Without the cast to unsigned char, a byte from 0x80 up could be
                    // sign-extended and set all the higher bits of n.
                    n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
                }
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += name + "=" + buf + "\n";
            } else if (v.type == REG_BINARY) {
                out += hexLine(name + "=hex:", v.data);
            } else {
                char buf[24];
                std::snprintf(buf, sizeof buf, "=hex(%x):", v.type);
                out += hexLine(name + buf, v.data);
            }
        }
    }
    return out + '\n';
}

}  // namespace

std::optional<ParseError> readStoreText(std::string_view text, Keys& keys) {
    return Parser(text).parse(keys);
}

std::string storeText(const Keys& keys) { return serializedKeys(keys); }

}  // namespace platform::registry
