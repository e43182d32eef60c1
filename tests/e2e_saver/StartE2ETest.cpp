// How the locked saver starts: its settings read from the store once, no
// session bus launched for Qt where none runs, and the prompt answering
// from the first moment, whatever its decoding helper does.
#include <sys/inotify.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Registry.h"
#include "RogueHelper.h"
#include "SaverE2E.h"
#include "support/Grabs.h"
#include "support/Wait.h"

namespace e2e {
namespace {

class Start : public SaverE2E {};

// Counts the opens of one file, as the kernel tells them (inotify); its
// closes are watched too, so that no two opens in a row are told as one.
class Opens {
  public:
    explicit Opens(const std::filesystem::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE) >= 0;
    }
    ~Opens() {
        if (fd_ >= 0) close(fd_);
    }
    Opens(const Opens&) = delete;
    Opens& operator=(const Opens&) = delete;
    bool watching() const { return watching_; }
    // The opens since the last count.
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_OPEN) != 0) ++opens_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens_;
    }

  private:
    int fd_;
    bool watching_ = false;
    int opens_ = 0;
};

TEST_F(Start, ReadsTheStoreOnceAndLaunchesNoSessionBusWhereNoneRuns) {
    configureLocked("pw");
    // No session bus: no address, and none where libdbus looks next; a
    // dbus-launch on the PATH that notes it was run.
    const std::filesystem::path bin = home.root() / "bin";
    const std::filesystem::path runtime = home.root() / "runtime";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::filesystem::path launched = home.root() / "dbus-launch-ran";
    {
        std::ofstream stub(bin / "dbus-launch");
        stub << "#!/bin/sh\ntouch '" << launched.string() << "'\nexit 1\n";
    }
    std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> kept =
        address ? std::optional<std::string>(address) : std::nullopt;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    Opens store(platform::registryFilePath());
    ASSERT_TRUE(store.watching()) << platform::registryFilePath();
    Program saver = startSaver("/s", {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                                      {"XDG_RUNTIME_DIR", runtime.string()}});
    if (kept) setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    EXPECT_EQ(store.count(), 1) << "every setting of the start from one reading of the store";
    // The prompt and what it shows stir Qt's accessibility too.
    ASSERT_TRUE(moveUntilPromptShows());
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    // Whatever it did from its start to its end.
    EXPECT_FALSE(std::filesystem::exists(launched)) << "a session bus was launched";
}

// How many of `pid`'s mappings are of fonts or of fontconfig's caches: what
// Qt maps once it lays out its first text.
int fontMappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/fonts/") != std::string::npos ||
            line.find("fontconfig/") != std::string::npos) {
            ++found;
        }
    }
    return found;
}

TEST_F(Start, TheFontsAreLoadedOnlyOnceThePromptShows) {
    configureLocked("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitForShow(saver)) << saver.readStderr();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fontMappings(saver.pid()), 0) << "fonts loaded before any text shows";
    // The prompt at once all the same, its text laid out in them.
    ASSERT_TRUE(moveUntilPromptShows());
    EXPECT_GT(fontMappings(saver.pid()), 0);
    typePassword("pw");
    EXPECT_EQ(saver.waitForExit(10s), 0) << saver.describe();
}

TEST_F(Start, APromptOpensAtTheFirstClickWhenTheHelperNeverGreets) {
    // A helper stuck in its start: the saver's own start limit for it is
    // twenty seconds, in which the first picture waits.
    useHelperThatNeverGreets(programDir);
    configureLocked("pw");
    Program saver = startSaver("/s");
    ASSERT_TRUE(waitUntil([&] { return keyboardGrabbedByOther(x); }, 10s)) << saver.readStderr();

    QElapsedTimer sinceClick;
    sinceClick.start();
    input.mouseMove(primary.center().x(), primary.center().y());
    input.click();
    ASSERT_TRUE(waitUntil([&] { return promptShows(); }, 3s)) << "the prompt waits for the helper";
    typePassword("pw");
    ASSERT_EQ(saver.waitForExit(10s), 0) << saver.describe();
    RecordProperty("click_to_end_ms", static_cast<int>(sinceClick.elapsed()));
    EXPECT_LT(sinceClick.elapsed(), 3000) << "from the first click to the end of the show";
}

}  // namespace
}  // namespace e2e
