/*
 * Brings sway up in a known state and drives it with command-line tools run in the root: swaymsg
 * for control and queries, grim for pictures, wtype for keys. The constructor writes the
 * configuration and cursor theme, starts sway, waits until the screenshots are all desktop colour,
 * and only then connects the virtual devices, since they need the socket that start() finds. Input
 * methods first drain the devices' connection, then run their tool. A tool's failure comes out as
 * std::runtime_error, which the start-up check takes as "not ready yet".
 */
#include "support/Sway.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include "support/Wait.h"

namespace e2e::wayland {
namespace {

// Shared by all Sway objects in the process, so each screenshot gets a file name of its own;
// atomic, so that this holds across threads.
std::atomic<int> shotCounter{0};

std::string configFor(const Sway::Options& options) {
    std::string config =
        "# Written by the test harness: a desktop that is all one colour, nothing\n"
        "# else on it, and nothing started.\n"
        "xwayland disable\n"
        "default_border none\n"
        "focus_follows_mouse no\n"
        "output * bg #00ff00 solid_color\n"
        // A pointer is plugged in, and sway draws its cursor into what the
        // outputs show (and grim captures): it is drawn with nothing.
        "seat seat0 xcursor_theme blank 24\n";
    // Running left edge of the next output. With the default sizes HEADLESS-1 lies at 0 and
    // HEADLESS-2 at 1280, and x ends at 2304.
    int x = 0;
    for (std::size_t i = 0; i < options.outputs.size(); ++i) {
        const QSize size = options.outputs[i];
        config += "output HEADLESS-" + std::to_string(i + 1) + " mode " +
                  std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                  " position " + std::to_string(x) + " 0 scale 1\n";
        x += size.width();
    }
    return config + options.extraConfig + "\n";
}

QRect rectOf(const QJsonObject& object) {
    return QRect(object["x"].toInt(), object["y"].toInt(), object["width"].toInt(),
                 object["height"].toInt());
}

// Writes one cursor file: a single transparent pixel, in the Xcursor
// format (a header, a table of one entry, one image; little-endian words).
void writeBlankCursor(const std::filesystem::path& path) {
    constexpr uint32_t kImage = 0xfffd0002, kNominal = 24;
    // The offsets count bytes: the 16-byte header and one 12-byte entry put the image at 28, and
    // its 36-byte header puts the pixel at 64, so the file is 17 words or 68 bytes. The words go
    // out as they lie in memory, which gives the format's byte order on a little-endian machine.
    const uint32_t words[] = {
        0x72756358,                            // "Xcur"
        16,                                    // header size
        0x10000,                               // version
        1,                                     // entries in the table
        kImage,     kNominal, 28,              // the entry: type, size, where the image starts
        36,         kImage,   kNominal, 1,     // the image: header size, type, size, version
        1,          1,        0,        0, 0,  // width, height, hot spot, delay
        0,                                     // the pixel, transparent
    };
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words), sizeof words);
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The theme "blank" under `top`: every cursor sway asks for is nothing.
void writeBlankCursorTheme(const std::filesystem::path& top) {
    const auto cursors = top / "blank" / "cursors";
    std::filesystem::create_directories(cursors);
    for (const char* name : {"default", "left_ptr", "text", "xterm", "pointer", "hand2", "grab",
                             "grabbing", "move", "not-allowed", "wait", "watch"}) {
        writeBlankCursor(cursors / name);
    }
}

}  // namespace

Sway::Sway() : Sway(Options{}) {}

Sway::Sway(Options options) : Compositor("sway") {
    // The first output is focused by name below, so there has to be one. The base class is already
    // complete here, so its destructor removes the folder after a throw.
    if (options.outputs.empty()) throw std::invalid_argument("sway is started with an output");
    {
        // The inner block closes the stream, and so flushes the file, before sway is started to
        // read it.
        std::ofstream config(shared() / "sway.conf");
        config << configFor(options);
        if (!config) throw std::runtime_error("cannot write sway's configuration");
    }
    writeBlankCursorTheme(shared() / "cursors");
    const std::size_t count = options.outputs.size();
    // Programs in the root see shared() as /run/kova, so these paths name the files just written.
    // The number of headless outputs has to match the "output" lines in the configuration, which
    // go by HEADLESS-1 upwards.
    start("sway", {"--config", "/run/kova/sway.conf"},
          {{"WLR_BACKENDS", "headless"},
           {"WLR_RENDERER", "pixman"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_HEADLESS_OUTPUTS", std::to_string(count)},
           {"XCURSOR_PATH", "/run/kova/cursors"}},
          [&] { return showsDesktop(count); });
    devices_ = std::make_unique<SeatDevices>(socket());
    // Both devices on the seat: pointer (1) and keyboard (2).
    const bool plugged = waitUntil(
        [&] {
            // The devices' requests went over another connection than swaymsg's, so the seat is
            // polled until it reports them. The mask wants both bits: 7 & 3 is 3 and passes, while
            // 2 & 3 is 2, a keyboard alone, and does not.
            const auto seats = QJsonDocument::fromJson(
                QByteArray::fromStdString(swaymsg({"-t", "get_seats", "--raw"})));
            for (const auto& seat : seats.array()) {
                if (seat.toObject()["name"].toString() == "seat0" &&
                    (seat.toObject()["capabilities"].toInt() & 3) == 3) {
                    return true;
                }
            }
            return false;
        },
        30s);
    if (!plugged) throw std::runtime_error("sway's seat did not take the keyboard and the mouse");
    // Whichever output sway made last has the focus; the first one has it
    // here, so that a window opens there.
    swaymsg({"focus", "output", "HEADLESS-1"});
}

// Closes the devices' connection while sway still runs; the base destructor, which stops sway,
// comes after this one.
Sway::~Sway() { devices_.reset(); }

Environment Sway::rootEnvironment() const {
    auto env = Compositor::rootEnvironment();
    env["SWAYSOCK"] = kRootSwaysock;
    return env;
}

bool Sway::showsDesktop(std::size_t expectedOutputs) const {
    // Spares a swaymsg run that could not connect yet.
    if (!std::filesystem::exists(shared() / "runtime/sway-ipc.sock")) return false;
    try {
        const auto listed = outputs();
        std::size_t active = 0;
        for (const auto& output : listed) {
            if (!output.active) continue;
            ++active;
            const QImage shot = screenshot(output.name);
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    // Forces alpha to opaque so that only the colour counts: 0x0000ff00 becomes
                    // 0xff00ff00 and matches. One differing pixel on an active output means not
                    // ready.
                    if ((shot.pixel(x, y) | 0xff000000) != kDesktop) return false;
                }
            }
        }
        // Inactive outputs were skipped, so one that is still coming up makes the count fall short
        // and the caller polls again.
        return active == expectedOutputs;
    } catch (const std::runtime_error&) {
        return false;  // not listening yet
    }
}

std::string Sway::swaymsg(const std::vector<std::string>& args) const {
    const Ran ran = runInRoot("swaymsg", args);
    if (ran.status != 0) {
        std::string command = "swaymsg";
        for (const auto& arg : args) command += " " + arg;
        throw std::runtime_error(command + " failed (status " + std::to_string(ran.status) +
                                 "): " + ran.out + ran.err);
    }
    return ran.out;
}

std::vector<Output> Sway::outputs() const {
    const auto listed =
        QJsonDocument::fromJson(QByteArray::fromStdString(swaymsg({"-t", "get_outputs", "--raw"})));
    if (!listed.isArray()) throw std::runtime_error("swaymsg -t get_outputs gave no list");
    std::vector<Output> result;
    for (const auto& entry : listed.array()) {
        const QJsonObject object = entry.toObject();
        // Missing JSON fields turn into defaults instead of errors: an output without a
        // current_mode gets a 0 by 0 mode, and one without a scale gets 1.0.
        Output output;
        output.name = object["name"].toString().toStdString();
        output.active = object["active"].toBool();
        output.rect = rectOf(object["rect"].toObject());
        const QJsonObject mode = object["current_mode"].toObject();
        output.mode = QSize(mode["width"].toInt(), mode["height"].toInt());
        output.scale = object["scale"].toDouble(1.0);
        result.push_back(output);
    }
    return result;
}

Output Sway::output(const std::string& name) const {
    for (const auto& output : outputs()) {
        if (output.name == name) return output;
    }
    throw std::runtime_error("sway has no output " + name);
}

QImage Sway::screenshot() const { return screenshot(std::string()); }

QImage Sway::screenshot(const std::string& output) const {
    const std::string file = "shot-" + std::to_string(++shotCounter) + ".png";
    std::vector<std::string> args;
    // With no name grim gets no -o and captures the whole layout.
    if (!output.empty()) args = {"-o", output};
    args.push_back("/run/kova/shots/" + file);
    const Ran ran = runInRoot("grim", args);
    const auto path = shared() / "shots" / file;
    // Loads the picture into memory at once, so the file can go before the checks and a failed
    // capture leaves nothing behind. A missing or unreadable file gives a null image.
    QImage shot(QString::fromStdString(path.string()));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (ran.status != 0 || shot.isNull()) {
        throw std::runtime_error("grim took no screenshot" +
                                 (output.empty() ? std::string() : " of " + output) + ": " +
                                 ran.err);
    }
    // One fixed format, whatever the PNG held, so callers can compare pixels directly.
    return shot.convertToFormat(QImage::Format_ARGB32);
}

void Sway::drainDevices() const {
    // Null until the constructor has sway running and connects the devices.
    if (devices_) devices_->drain();
}

void Sway::wtype(const std::vector<std::string>& args) const {
    drainDevices();
    const Ran ran = runInRoot("wtype", args);
    if (ran.status != 0) throw std::runtime_error("wtype failed: " + ran.err);
}

// The "--" ends wtype's options, so a text such as "-k" is typed and not read as a flag.
void Sway::type(const std::string& text) const { wtype({"--", text}); }

void Sway::key(const std::string& keysym) const { wtype({"-k", keysym}); }

void Sway::moveCursor(int x, int y) const {
    drainDevices();
    swaymsg({"seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y)});
}

void Sway::click(const std::string& button) const {
    drainDevices();
    // Press and release are two separate swaymsg runs, and both act wherever the cursor is, so
    // moveCursor() comes first.
    swaymsg({"seat", "seat0", "cursor", "press", button});
    swaymsg({"seat", "seat0", "cursor", "release", button});
}

std::string Sway::createOutput() const {
    std::vector<std::string> before;
    // The new output is recognised by its name being absent from this list, so the list is taken
    // before the command. With HEADLESS-1 and HEADLESS-2 listed before, a HEADLESS-3 that turns up
    // active is the one returned.
    for (const auto& output : outputs()) before.push_back(output.name);
    swaymsg({"create_output"});
    std::string added;
    const bool listed = waitUntil(
        [&] {
            for (const auto& output : outputs()) {
                if (output.active &&
                    std::find(before.begin(), before.end(), output.name) == before.end()) {
                    added = output.name;
                    return true;
                }
            }
            return false;
        },
        30s);
    if (!listed) throw std::runtime_error("the output create_output added was not listed");
    drainDevices();
    return added;
}

void Sway::removeOutput(const std::string& name) const {
    swaymsg({"output", name, "unplug"});
    // Reads what sway has sent the devices' client by now. Unlike createOutput(), this does not
    // poll the output list for the change.
    drainDevices();
}

}  // namespace e2e::wayland
