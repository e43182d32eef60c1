#include "RegistryText.h"

#include <cstdio>

#include "Registry.h"

namespace platform::registry {
namespace {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view Header = "REGEDIT4";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One to eight hex digits.
std::optional<DWORD> hexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    DWORD v = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        v = (v << 4) | hexValue(c);
    }
    return v;
}

// Reads a quoted text starting at s[pos] == '"' into `out`; moves pos past
// the closing quote. Only \\ and \" are escapes, as in registry export files.
bool quoted(std::string_view s, std::size_t& pos, std::string& out) {
    out.clear();
    for (++pos;;) {
        // Up to the next quote or backslash in one piece.
        std::size_t stop = pos;
        while (stop < s.size() && s[stop] != '"' && s[stop] != '\\') ++stop;
        if (stop == s.size()) return false;
        out.append(s.substr(pos, stop - pos));
        if (s[stop] == '"') {
            pos = stop + 1;
            return true;
        }
        const char escaped = stop + 1 < s.size() ? s[stop + 1] : '\0';
        if (escaped != '\\' && escaped != '"') return false;
        out += escaped;
        pos = stop + 2;
    }
}

// Hex numbers of one or two digits separated by commas, into `out`. Blanks
// count for nothing, even between the digits of one byte; no text at all is
// no bytes.
bool hexBytes(std::string_view list, std::string& out) {
    // Each byte but the last takes a comma besides its digits.
    out.resize(list.size() / 2 + 1);
    char* const first = out.data();
    char* next = first;
    unsigned byte = 0;
    int digits = 0;
    bool any = false;
    for (char c : list) {
        if (isBlank(c)) continue;
        any = true;
        if (c == ',') {
            if (digits == 0) return false;
            *next++ = static_cast<char>(byte);
            byte = 0;
            digits = 0;
        } else if (isHexDigit(c) && digits < 2) {
            byte = (byte << 4) | hexValue(c);
            ++digits;
        } else {
            return false;
        }
    }
    if (any) {
        if (digits == 0) return false;
        *next++ = static_cast<char>(byte);
    }
    out.resize(static_cast<std::size_t>(next - first));
    return true;
}

// The lines of a text: ended by LF, or by CR LF, the last one perhaps by the
// end of the text.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (start_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', start_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(start_, end - start_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start_ = end + 1;
        ++number_;
        return true;
    }

    // The number of the line `next` gave last, counted from 1.
    std::size_t number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
};

class Parser {
  public:
    Parser(std::string_view text, Keys& keys, Keep keep) : lines_(text), keys_(keys), keep_(keep) {}

    std::optional<ParseError> parse() {
        std::string_view raw;
        while (lines_.next(raw)) {
            if (!line(trimmed(raw))) return error_;
        }
        return std::nullopt;
    }

  private:
    bool line(std::string_view line) {
        if (line.empty()) return true;
        if (!header_) {
            header_ = true;
            return line == Header || fault("the file does not begin with REGEDIT4");
        }
        if (line.front() == ';') return true;
        if (line.front() == '[') return section(line);
        if (line.front() == '"' || line.front() == '@') {
            if (key_ == nullptr) return fault("a value stands before any key");
            if (!value(line)) return false;
            keepValue();
            return true;
        }
        return fault("this line is neither a key nor a value");
    }

    bool section(std::string_view line) {
        if (line.back() != ']') return fault("a key's name is not closed by ]");
        std::string_view name = line.substr(1, line.size() - 2);
        if (!name.empty() && name.front() == '-') return fault("deleting keys is not supported");
        if (!sameFolded(name.substr(0, RootName.size()), RootName)) {
            return fault("only keys of HKEY_CURRENT_USER are kept here");
        }
        name.remove_prefix(RootName.size());
        if (!name.empty()) {
            if (name.front() != '\\') return fault("only keys of HKEY_CURRENT_USER are kept here");
            name.remove_prefix(1);
            if (!partsAreNamed(name)) return fault("a key's name has an empty part");
        }
        key_ = keys_.ensure(name);
        if (key_ == nullptr) return fault("the keys named up to here take more than 16 MiB");
        keepsFromKey_ = keep_.which == Keep::Which::Every ||
                        (keep_.which == Keep::Which::One && sameFolded(name, keep_.keyPath));
        return true;
    }

    static bool partsAreNamed(std::string_view path) {
        for (std::size_t p = 0;;) {
            const std::size_t q = path.find('\\', p);
            if (q == p || p == path.size()) return false;
            if (q == std::string_view::npos) return true;
            p = q + 1;
        }
    }

    // The value on `line` into name_, type_ and data_.
    bool value(std::string_view line) {
        std::size_t pos = 0;
        if (line.front() == '@') {
            name_.clear();
            pos = 1;
        } else if (!quoted(line, pos, name_)) {
            return fault("a value's name is not a well-formed quoted text");
        }
        std::string_view rest = trimmed(line.substr(pos));
        if (rest.empty() || rest.front() != '=') return fault("= is missing after the name");
        rest = trimmed(rest.substr(1));
        if (!rest.empty() && rest.front() == '"') return text(rest);
        if (rest.starts_with("dword:")) return dword(rest.substr(6));
        if (rest.starts_with("hex")) return hex(rest.substr(3));
        return fault("the value's data is of no known form");
    }

    bool text(std::string_view rest) {
        std::size_t end = 0;
        if (!quoted(rest, end, data_) || end != rest.size()) {
            return fault("the text is not well-formed");
        }
        type_ = REG_SZ;
        data_ += '\0';
        return true;
    }

    bool dword(std::string_view digits) {
        const std::optional<DWORD> n = hexNumber(digits);
        if (!n) return fault("a dword needs one to eight hex digits");
        type_ = REG_DWORD;
        data_.clear();
        for (int i = 0; i < 4; ++i) data_ += static_cast<char>((*n >> (8 * i)) & 0xFF);
        return true;
    }

    // After "hex": an optional "(type)", ":" and the bytes.
    bool hex(std::string_view rest) {
        type_ = REG_BINARY;
        if (!rest.empty() && rest.front() == '(') {
            const std::size_t close = rest.find(')');
            const std::optional<DWORD> type = close == std::string_view::npos
                                                  ? std::nullopt
                                                  : hexNumber(rest.substr(1, close - 1));
            if (!type) return fault("hex( ) needs a type in hex digits");
            type_ = *type;
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':') return fault(": is missing after hex");
        if (!continuedList(rest.substr(1))) return fault("the file ends inside a value");
        if (!hexBytes(list_, data_))
            return fault("the bytes are not hex pairs separated by commas");
        return true;
    }

    // The hex list starting with `first` into list_: a backslash at its end
    // joins the next line on.
    bool continuedList(std::string_view first) {
        list_.assign(first);
        while (!list_.empty() && list_.back() == '\\') {
            list_.pop_back();
            std::string_view next;
            if (!lines_.next(next)) return false;
            list_ += trimmed(next);
        }
        return true;
    }

    // Puts the value just read into its key when the read keeps it.
    void keepValue() {
        if (keepsFromKey_ &&
            (keep_.which == Keep::Which::Every || sameFolded(name_, keep_.valueName))) {
            key_->put(name_, type_, data_);
        }
    }

    bool fault(std::string what) {
        error_ = ParseError{lines_.number(), std::move(what)};
        return false;
    }

    Lines lines_;
    Keys& keys_;
    Keep keep_;
    bool header_ = false;
    Key* key_ = nullptr;
    bool keepsFromKey_ = false;
    // The value being read; kept from line to line so that reading a value
    // seldom allocates.
    std::string name_;
    DWORD type_ = REG_NONE;
    std::string data_;
    std::string list_;
    std::optional<ParseError> error_;
};

// ------------------------------------------------------------------ writing

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// The quoted form gives back exactly the bytes it was made from only for
// printable ASCII ended by one NUL.
bool fitsQuotedForm(const std::string& data) {
    if (data.empty() || data.back() != '\0') return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The bytes as hex pairs after `lineStart`, the line continued after a
// backslash before it grows beyond 77 characters.
void appendHex(std::string& out, std::size_t lineStart, std::string_view data) {
    static constexpr char digits[] = "0123456789abcdef";
    char line[96];  // what is made, handed on a line at a time
    std::size_t made = 0;
    std::size_t width = out.size() - lineStart;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i == 0) {
            width += 2;
        } else if (width + 3 > 77) {
            out.append(line, made);
            out += ",\\\n  ";
            made = 0;
            width = 4;
        } else {
            line[made++] = ',';
            width += 3;
        }
        const auto b = static_cast<unsigned char>(data[i]);
        line[made++] = digits[b >> 4];
        line[made++] = digits[b & 0xF];
    }
    out.append(line, made);
    out += '\n';
}

void appendValue(std::string& out, const Value& v) {
    const std::size_t lineStart = out.size();
    if (v.name.empty()) {
        out += '@';
    } else {
        appendQuoted(out, v.name);
    }
    if (v.type == REG_SZ && fitsQuotedForm(v.data)) {
        out += '=';
        appendQuoted(out, std::string_view(v.data).substr(0, v.data.size() - 1));
        out += '\n';
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD n = 0;
        for (int i = 3; i >= 0; --i) {
            n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
        }
        char buf[24];
        std::snprintf(buf, sizeof buf, "=dword:%08x\n", n);
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += "=hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "=hex(%x):", v.type);
            out += buf;
        }
        appendHex(out, lineStart, v.data);
    }
}

}  // namespace

std::optional<ParseError> readStoreText(std::string_view text, Keys& keys, Keep keep) {
    return Parser(text, keys, keep).parse();
}

std::optional<std::string> storeText(const Keys& keys) {
    std::string out(Header);
    out += '\n';
    for (const auto& [id, key] : keys.byFoldedPath()) {
        if (key.path().empty() && key.values().empty()) continue;
        out += "\n[";
        out += RootName;
        if (!key.path().empty()) {
            out += '\\';
            out += key.path();
        }
        out += "]\n";
        // The sections alone stay within the limit (Keys::ensure).
        for (const Value& v : key.values()) {
            appendValue(out, v);
            if (out.size() > LargestStore) return std::nullopt;
        }
    }
    out += '\n';
    if (out.size() > LargestStore) return std::nullopt;
    return out;
}

}  // namespace platform::registry
