/*
 * Keeps a small registry under HKEY_CURRENT_USER in one REGEDIT4 text file. No key is cached
 * between calls: queries and changes load and parse the file anew, and a change goes through
 * modifyStore, which locks, loads, edits, serializes and replaces the file. A handle is a number
 * mapped to a key path in memory, so it does not show that the key is still in the file. Readers
 * take no lock, because the file is replaced by rename. A failure returns a code and leaves its
 * text in lastError for the calling thread.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/UserDirs.h"

namespace platform {
namespace {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";

// One per thread, so that a failure in one thread does not overwrite the text another is about to
// read. Success does not clear it: it means something only after a call that returned a failure
// code.
thread_local std::string lastError;

LONG fail(LONG code, std::string message) {
    lastError = std::move(message);
    return code;
}

// ---------------------------------------------------------------- locations

std::string storeDirectory() { return configHome() + "/kova"; }

std::string errnoText(int error) { return std::strerror(error); }

LONG codeForErrno(int error) {
    // Missing rights and a read-only file system count as denied access; the rest, such as a full
    // disk (ENOSPC), as a failed write.
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED
                                                                 : ERROR_CANTWRITE;
}

// Creates `dir` and its missing parents with mode 0700.
LONG makeDirectories(const std::string& dir) {
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 passes over the leading slash: "/a/b" makes "/a" and then, once
        // find gives npos, the whole "/a/b".
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            // errno is copied before the message is built, since the string work may change it.
            const int error = errno;
            return fail(codeForErrno(error),
                        "cannot create the directory " + part + ": " + errnoText(error));
        }
    }
    struct stat st {};
    // EEXIST was accepted above whatever stood there, so this is what catches a plain file in the
    // directory's place.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(ERROR_CANTWRITE, dir + " is not a directory");
    }
    return ERROR_SUCCESS;
}

// -------------------------------------------------------------------- model

struct Value {
    // Empty for the key's default value, which the file writes as @.
    std::string name;
    DWORD type = REG_NONE;
    // The raw bytes as stored: a text includes its closing NUL if it was given one, and a dword
    // read from the file is four bytes, lowest first.
    std::string data;
};

struct Key {
    std::string path;  // as first created, without the root's name; "" is the root
    // In the order they were first stored, which serialized keeps when it writes them.
    std::vector<Value> values;
};

// Lowers only ASCII letters and does not depend on the locale; other bytes stay as they are. Names
// are compared in this form but stored as they were spelled.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Keys by their folded path. Sorting puts every parent before its children.
using Keys = std::map<std::string, Key>;

// Finds the key at `path`, making it and its missing parents: "A\B" enters "a", then "a\b", with
// the paths "A" and "A\B". A key already there keeps its first spelling. The reference stays good
// while other keys are added, as std::map does not move its elements. An empty path enters the
// root itself.
Key& ensureKey(Keys& keys, const std::string& path) {
    std::string::size_type pos = 0;
    for (;;) {
        pos = path.find('\\', pos);
        const std::string prefix = path.substr(0, pos);
        auto [it, inserted] = keys.try_emplace(folded(prefix));
        if (inserted) it->second.path = prefix;
        if (pos == std::string::npos) return it->second;
        ++pos;
    }
}

// The pointer goes into key.values, so it holds only until a value is added to that key.
Value* findValue(Key& key, std::string_view name) {
    const std::string wanted = folded(name);
    for (Value& v : key.values) {
        if (folded(v.name) == wanted) return &v;
    }
    return nullptr;
}

// Replacing keeps the old value's place and the spelling of its name; only type and data change.
// This also settles a name that occurs twice under one key in the file: the later line wins.
void putValue(Key& key, Value value) {
    if (Value* existing = findValue(key, value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        key.values.push_back(std::move(value));
    }
}

// ------------------------------------------------------------------ parsing

struct ParseError {
    // Counted from 1, as editors show it.
    std::size_t line;
    std::string what;
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit that isHexDigit has accepted; other characters would give a meaningless number.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// Returns a view into the caller's text, which must outlive it. Line breaks are not stripped.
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
            // A backslash before anything else, or at the end, makes the whole text malformed
            // rather than standing for itself.
            if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) {
                return std::nullopt;
            }
            ++pos;
        }
        out += s[pos];
    }
    return std::nullopt;
}

// Eight digits fill 32 bits, so the limit keeps the shift from pushing a digit out. "1a" gives 1,
// then 1 * 16 + 10 = 26.
std::optional<DWORD> hexNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    DWORD v = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        v = (v << 4) | hexValue(c);
    }
    return v;
}

// Turns "41,a" into the two bytes 0x41 and 0x0a. Blanks are dropped first, wherever they stand. An
// empty list is a value of no bytes, but an empty item, as in "41,,42" or after a trailing comma,
// is refused by hexNumber.
std::optional<std::string> hexBytes(std::string_view list) {
    std::string compact;
    for (char c : list) {
        if (c != ' ' && c != '\t') compact += c;
    }
    std::string out;
    if (compact.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = compact.find(',', start);
        const std::string_view token = std::string_view(compact).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        // hexNumber would take up to eight digits, but a byte has at most two.
        if (token.size() > 2) return std::nullopt;
        const std::optional<DWORD> byte = hexNumber(token);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Reads the file's text line by line into Keys and stops at the first fault. section and value
// report a fault by returning nothing after setting error_, which parse then hands on. index_ is
// shared: parse steps through the lines with it, value moves it over continuation lines, and error
// takes the line number from it.
class Parser {
  public:
    // Splits the text into views without copying, so the text must outlive the parser. A carriage
    // return before the line feed is dropped, so both kinds of line ending are read.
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
        bool header = false;
        Key* current = nullptr;
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            const std::string_view line = trimmed(lines_[index_]);
            if (line.empty()) continue;
            if (!header) {
                // The header has to be the first line that is not blank; even a comment may not
                // come before it.
                if (line != "REGEDIT4") return error("the file does not begin with REGEDIT4");
                header = true;
            } else if (line.front() == ';') {
                continue;
            } else if (line.front() == '[') {
                std::optional<std::string> path = section(line);
                if (!path) return error_;
                // A section that appears twice leads to the same key, and its values are merged
                // there.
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
        error_ = ParseError{index_ + 1, std::move(what)};
        return error_;
    }

    // Gives the path below the root: "[HKEY_CURRENT_USER\A\B]" gives "A\B", and the root alone
    // gives an empty path. Nothing is returned on a fault.
    std::optional<std::string> section(std::string_view line) {
        // A lone "[" fails here too, so the line has at least two characters when the brackets are
        // cut off below.
        if (line.back() != ']') return fault("a key's name is not closed by ]");
        std::string_view name = line.substr(1, line.size() - 2);
        if (!name.empty() && name.front() == '-') return fault("deleting keys is not supported");
        if (folded(name.substr(0, RootName.size())) != folded(RootName)) {
            return fault("only keys of HKEY_CURRENT_USER are kept here");
        }
        name.remove_prefix(RootName.size());
        if (name.empty()) return std::string();
        // Refuses a longer name that merely begins like the root's, such as HKEY_CURRENT_USERS.
        if (name.front() != '\\') return fault("only keys of HKEY_CURRENT_USER are kept here");
        name.remove_prefix(1);
        for (std::size_t p = 0;;) {
            const std::size_t q = name.find('\\', p);
            // q == p finds an empty part at the start or between two backslashes, and p ==
            // name.size() one after a trailing backslash. ensureKey relies on this, for it would
            // enter a key for the empty part.
            if (q == p || p == name.size()) return fault("a key's name has an empty part");
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
        return std::string(name);
    }

    // Reads the name, the = and then one of three forms of data: quoted text, dword: or hex with
    // an optional type. Blanks around the = are allowed.
    std::optional<Value> value(std::string_view line) {
        Value v;
        std::size_t pos = 0;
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
            // quoted leaves p just past the closing quote, so anything that follows it on the line
            // is a fault.
            if (!text || p != rest.size()) return faultValue("the text is not well-formed");
            v.type = REG_SZ;
            v.data = std::move(*text);
            // The file leaves out the closing NUL and the stored data has it: "ab" becomes three
            // bytes. serialized takes it off again.
            v.data += '\0';
            return v;
        }
        if (rest.substr(0, 6) == "dword:") {
            const std::optional<DWORD> n = hexNumber(rest.substr(6));
            if (!n) return faultValue("a dword needs one to eight hex digits");
            v.type = REG_DWORD;
            // Lowest byte first whatever the machine's own order: dword:1a gives 1a 00 00 00.
            for (int i = 0; i < 4; ++i) v.data += static_cast<char>((*n >> (8 * i)) & 0xFF);
            return v;
        }
        if (rest.substr(0, 3) == "hex") {
            rest.remove_prefix(3);
            v.type = REG_BINARY;
            if (!rest.empty() && rest.front() == '(') {
                const std::size_t close = rest.find(')');
                const std::optional<DWORD> type = close == std::string_view::npos
                                                      ? std::nullopt
                                                      : hexNumber(rest.substr(1, close - 1));
                // Also covers a missing ")", so close is a real position when the prefix is cut
                // off below.
                if (!type) return faultValue("hex( ) needs a type in hex digits");
                v.type = *type;
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') return faultValue(": is missing after hex");
            std::string list(rest.substr(1));
            // A line ending in a backslash goes on in the next line.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (index_ + 1 >= lines_.size()) return faultValue("the file ends inside a value");
                // Moving index_ on here keeps parse from reading the continuation as a line of its
                // own. The comma before the backslash stays in the list and separates the bytes of
                // the two lines.
                list += trimmed(lines_[++index_]);
            }
            std::optional<std::string> bytes = hexBytes(list);
            if (!bytes) return faultValue("the bytes are not hex pairs separated by commas");
            v.data = std::move(*bytes);
            return v;
        }
        return faultValue("the value's data is of no known form");
    }

    std::optional<std::string> fault(std::string what) {
        error(std::move(what));
        return std::nullopt;
    }
    std::optional<Value> faultValue(std::string what) {
        error(std::move(what));
        return std::nullopt;
    }

    // Views into the text given to the constructor.
    std::vector<std::string_view> lines_;
    std::size_t index_ = 0;
    std::optional<ParseError> error_;
};

// ------------------------------------------------------------------ writing

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Escapes just the two characters that quoted takes back, so a\b is written as "a\\b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// The quoted form gives back exactly the bytes it was made from only for
// printable ASCII ended by one NUL.
bool fitsQuotedForm(const std::string& data) {
    // Data of no bytes does not fit: it would be written as "" and read back as a single NUL.
    if (data.empty() || data.back() != '\0') return false;
    // The last byte is the NUL already checked. A NUL further in fails the range test, so "a\0b\0"
    // goes out as hex.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// Appends the bytes to `line` as hex pairs and breaks long values over several lines. The first
// pair stays on the line with the name, however long that is. Without data the line ends after the
// colon, which hexBytes reads back as no bytes.
std::string hexLine(std::string line, const std::string& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const std::string pair{digits[b >> 4], digits[b & 0xF]};
        if (i == 0) {
            // A continuation line starts with 4 characters and grows by 3 a pair, so it holds 25
            // pairs in 76 characters; one more would make 79, over the limit of 77.
            line += pair;
        } else if (line.size() + 3 > 77) {
            out += line + ",\\\n";
            line = "  " + pair;
        } else {
            line += "," + pair;
        }
    }
    return out + line + '\n';
}

// Writes the text that Parser reads back to the same keys, types and bytes; a new form here needs
// its counterpart in Parser::value. Keys come out in the map's order, so the same contents give
// the same text.
std::string serialized(const Keys& keys) {
    std::string out = "REGEDIT4\n";
    for (const auto& [id, key] : keys) {
        // A root without values needs no section. Other keys are written even when empty, or a key
        // just created would be lost.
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
                DWORD n = 0;
                // Goes from the highest byte down, undoing the order Parser::value stored: 1a 00
                // 00 00 becomes dword:0000001a.
                for (int i = 3; i >= 0; --i) {
                    n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
                }
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += name + "=" + buf + "\n";
            } else if (v.type == REG_BINARY) {
                out += hexLine(name + "=hex:", v.data);
            } else {
                char buf[24];
                // Takes the other types, and also a REG_SZ or REG_DWORD whose bytes do not fit
                // their own form, so that type and data survive unchanged.
                std::snprintf(buf, sizeof buf, "=hex(%x):", v.type);
                out += hexLine(name + buf, v.data);
            }
        }
    }
    return out + '\n';
}

// ------------------------------------------------------------ file handling

struct Loaded {
    LONG status = ERROR_SUCCESS;
    Keys keys;
};

// The store's keys. A missing file holds none; a file that cannot be read or
// parsed holds none either, and its status says why (with lastError set).
Loaded load() {
    Loaded result;
    const std::string path = registryFilePath();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A store not yet written is an empty one, not a failure, so the first change can create
        // it.
        if (error == ENOENT || error == ENOTDIR) return result;
        result.status = fail(ERROR_ACCESS_DENIED, path + ": cannot be read: " + errnoText(error));
        return result;
    }
    std::string text;
    const int readError = readText(fd, text);
    close(fd);
    if (readError != 0) {
        // The code returned by readText is used, as close may have changed errno.
        result.status =
            fail(ERROR_ACCESS_DENIED, path + ": cannot be read: " + errnoText(readError));
        return result;
    }
    // An empty file holds nothing there is to lose.
    if (trimmed(text).find_first_not_of("\r\n") == std::string_view::npos) return result;

    Parser parser(text);
    if (std::optional<ParseError> e = parser.parse(result.keys)) {
        // parse may have entered keys before the faulty line; they are dropped so that no caller
        // works on part of a store.
        result.keys.clear();
        result.status = fail(ERROR_BADDB, path + ":" + std::to_string(e->line) + ": " + e->what +
                                              "; the file is left as it is and not written");
    }
    return result;
}

// Replaces the store's file with `bytes` so that a reader sees either the
// old file or the new one, never a part.
LONG replaceStoreFile(const std::string& bytes) {
    const std::string path = registryFilePath();
    const ReplaceOutcome outcome = replaceFile(path, bytes);
    if (outcome.error == 0) return ERROR_SUCCESS;
    return fail(
        codeForErrno(outcome.error),
        path + (outcome.created ? ": cannot be written: " : ": cannot create a temporary file: ") +
            errnoText(outcome.error));
}

// Runs `change` on the store's keys inside the store's lock and writes the
// result back when `change` says it changed something.
LONG modifyStore(const std::function<bool(Keys&)>& change) {
    // `change` must not call modifyStore again: the second open of the lock file would wait for a
    // lock this call holds. It also runs on keys loaded after the lock was taken, so no change
    // made by another lock holder is lost.
    const std::string dir = storeDirectory();
    if (const LONG r = makeDirectories(dir); r != ERROR_SUCCESS) return r;
    // The lock has its own file because each write replaces the store's file: a lock on the old
    // file would not hold off a process that opens the new one.
    const std::string lockPath = registryFilePath() + ".lock";
    // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor, and with it the
    // lock.
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        const int error = errno;
        return fail(codeForErrno(error), lockPath + ": cannot be opened: " + errnoText(error));
    }
    // Waits as long as another holder needs; a signal only makes it try again. The lock belongs to
    // this open of the file, so it also holds between threads of one process.
    while (flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            close(lockFd);
            return fail(ERROR_CANTWRITE, lockPath + ": cannot be locked: " + errnoText(error));
        }
    }
    Loaded loaded = load();
    LONG result = loaded.status;
    // A store that could not be read or parsed stops here, so its file is not overwritten with an
    // empty one.
    if (result == ERROR_SUCCESS && change(loaded.keys))
        result = replaceStoreFile(serialized(loaded.keys));
    close(lockFd);  // releases the lock
    return result;
}

// ------------------------------------------------------------------ handles

std::mutex handlesMutex;
// Guarded by handlesMutex, as is nextHandle. Several handles may name the same key.
std::map<HKEY, std::string> openKeys;  // handle -> key path
HKEY nextHandle = 0x100;

// The root needs no entry and is open without being opened; its path is empty. The path is
// returned as a copy, so it stays good if another thread closes the handle.
std::optional<std::string> pathOf(HKEY key) {
    if (key == HKEY_CURRENT_USER) return std::string();
    std::lock_guard lock(handlesMutex);
    const auto it = openKeys.find(key);
    if (it == openKeys.end()) return std::nullopt;
    return it->second;
}

HKEY newHandle(const std::string& path) {
    std::lock_guard lock(handlesMutex);
    // Passes over 0, which openOrCreate leaves behind on failure, numbers with the top bit set,
    // and handles still open. After 0x7FFFFFFF the count goes on at 1.
    while (nextHandle == 0 || (nextHandle & 0x80000000u) != 0 || openKeys.count(nextHandle) != 0) {
        nextHandle = (nextHandle & 0x7FFFFFFFu) + 1;
    }
    const HKEY handle = nextHandle++;
    openKeys.emplace(handle, path);
    return handle;
}

// The file is split at line feeds before anything else is read, so a name with a line break could
// not be read back.
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The path of `subKey` below `key`, or a failure code.
LONG subKeyPath(HKEY key, const char* subKey, std::string& path) {
    const std::optional<std::string> base = pathOf(key);
    if (!base) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    // Null and "" both mean the key itself.
    const std::string_view sub = subKey == nullptr ? std::string_view() : subKey;
    if (!sub.empty()) {
        if (hasLineBreak(sub)) return fail(ERROR_BAD_PATHNAME, "a key's name holds a line break");
        // The same rule as in Parser::section: a path let through here with an empty part would
        // make a file that no longer parses.
        for (std::size_t p = 0;;) {
            const std::size_t q = sub.find('\\', p);
            if (q == p || p == sub.size()) {
                return fail(ERROR_BAD_PATHNAME, "the key path has an empty part");
            }
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
    }
    // A root base adds no backslash: "A" below the root is "A", and below "X" it is "X\A".
    path =
        base->empty() ? std::string(sub) : (sub.empty() ? *base : *base + "\\" + std::string(sub));
    return ERROR_SUCCESS;
}

// Without a subKey the caller gets the same handle back, not a second one, so a single RegCloseKey
// ends both uses. Otherwise the key is looked up in the file, made if `create` allows it, and
// given a new handle. *result is 0 after a failure.
LONG openOrCreate(HKEY key, const char* subKey, HKEY* result, bool create) {
    if (result == nullptr) return fail(ERROR_INVALID_PARAMETER, "no place for the key handle");
    *result = 0;
    std::string path;
    if (const LONG r = subKeyPath(key, subKey, path); r != ERROR_SUCCESS) return r;
    if (subKey == nullptr || *subKey == '\0') {
        *result = key;
        return ERROR_SUCCESS;
    }
    Loaded loaded = load();
    if (loaded.status != ERROR_SUCCESS) return loaded.status;
    auto found = loaded.keys.find(folded(path));
    if (found == loaded.keys.end()) {
        if (!create) return fail(ERROR_FILE_NOT_FOUND, "no key " + path);
        const LONG r = modifyStore([&](Keys& keys) {
            // The first look was made without the lock, so another process may have made the key
            // since. Then nothing is written and the call still succeeds.
            const bool existed = keys.count(folded(path)) != 0;
            ensureKey(keys, path);
            return !existed;
        });
        if (r != ERROR_SUCCESS) return r;
    } else {
        // The handle takes the spelling in the file, not the caller's.
        path = found->second.path;
    }
    *result = newHandle(path);
    return ERROR_SUCCESS;
}

}  // namespace

std::string registryFilePath() { return storeDirectory() + "/user.reg"; }

std::string registryLastError() { return lastError; }

// Fails with ERROR_FILE_NOT_FOUND when the key is not there.
LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
    return openOrCreate(key, subKey, result, false);
}

LONG RegCreateKeyA(HKEY key, const char* subKey, HKEY* result) {
    return openOrCreate(key, subKey, result, true);
}

// Can be called twice: with null data for the size, then with a buffer. Each call reads the file
// again, so the value may have grown in between and the second can still give ERROR_MORE_DATA.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    if (reserved != nullptr) return fail(ERROR_INVALID_PARAMETER, "reserved must be null");
    if (data != nullptr && dataSize == nullptr) {
        return fail(ERROR_INVALID_PARAMETER, "a data buffer needs its size");
    }
    const std::optional<std::string> path = pathOf(key);
    if (!path) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    Loaded loaded = load();
    if (loaded.status != ERROR_SUCCESS) return loaded.status;
    auto found = loaded.keys.find(folded(*path));
    // This also answers for the root while no value is stored directly in it, as it has no entry
    // then.
    if (found == loaded.keys.end()) return fail(ERROR_FILE_NOT_FOUND, "no key " + *path);
    const Value* v = findValue(found->second, valueName == nullptr ? "" : valueName);
    if (v == nullptr) return fail(ERROR_FILE_NOT_FOUND, "no such value");

    const auto size = static_cast<DWORD>(v->data.size());
    if (type != nullptr) *type = v->type;
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = size;
        return ERROR_SUCCESS;
    }
    // For the three bytes of "ab" a buffer of 2 gets *dataSize = 3 and no data. The type has
    // already been set.
    if (*dataSize < size) {
        *dataSize = size;
        return fail(ERROR_MORE_DATA, "the buffer is smaller than the value");
    }
    std::memcpy(data, v->data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

// Stores the bytes as given, without adding a NUL or checking them against the type. The value is
// in the file when this returns success, so closing the key has nothing left to write.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    if (reserved != 0) return fail(ERROR_INVALID_PARAMETER, "reserved must be 0");
    if (data == nullptr && dataSize != 0) return fail(ERROR_INVALID_PARAMETER, "no data");
    const std::string name = valueName == nullptr ? "" : valueName;
    if (hasLineBreak(name)) return fail(ERROR_BAD_PATHNAME, "a value's name holds a line break");
    const std::optional<std::string> path = pathOf(key);
    if (!path) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");

    Value value{name, type,
                data == nullptr ? std::string()
                                : std::string(reinterpret_cast<const char*>(data), dataSize)};
    return modifyStore([&](Keys& keys) {
        // The key is made again should the file have lost it since it was
        // opened: the value is what the caller wants kept.
        Key& k = ensureKey(keys, *path);
        // An unchanged value is not written again, which spares replacing the file. The comparison
        // has to come before value is moved from below.
        if (const Value* old = findValue(k, name);
            old != nullptr && old->type == type && old->data == value.data) {
            return false;
        }
        putValue(k, std::move(value));
        return true;
    });
}

// Only forgets the number; the key and its values stay in the file. Closing the root does nothing
// and succeeds, while closing another handle twice fails unless its number has been given out
// again.
LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard lock(handlesMutex);
    if (openKeys.erase(key) == 0) return fail(ERROR_INVALID_HANDLE, "the key handle is not open");
    return ERROR_SUCCESS;
}

}  // namespace platform
