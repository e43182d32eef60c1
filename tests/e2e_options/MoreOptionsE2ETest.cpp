// The window of more options (kova-options --more) as a person uses it
// from the keyboard: what it shows of the store, what OK writes there, and
// what Escape and a store that cannot be written leave.
#include <filesystem>
#include <fstream>
#include <thread>

#include "Files.h"
#include "SettingsStore.h"
#include "support/E2ETest.h"
#include "support/Paths.h"
#include "support/Wait.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

using fixtures::setSetting;
using fixtures::setting;

const char* const Title = "Mirovanta screensaver more options";

class MoreOptions : public E2ETest {
  protected:
    MoreOptions() : E2ETest({800, 600, 24}) {}
    void SetUp() override {
        E2ETest::SetUp();
        home.applyToProcess();
    }
    // Opens the window and waits until it has the keyboard.
    std::optional<WindowInfo> open(std::optional<Program>& program) {
        program.emplace(start(optionsPath(), {"--more"}));
        auto window = windows.waitFor(
            [](const WindowInfo& w) { return w.viewable && w.title == Title; }, 20s);
        if (window) input.focus(window->id);
        return window;
    }
    std::map<std::string, std::string> stored() {
        std::map<std::string, std::string> values;
        for (const char* name : {"Order", "Subfolders", "EachMonitor", "Transition", "Captions",
                                 "BlankAfter", "LoginPassword", "TypeAtOnce"})
            values[name] = setting(name);
        return values;
    }
    fs::path storeFile() const { return home.config() / "kova" / "user.reg"; }
};

TEST_F(MoreOptions, OkWritesWhatTheWindowShowsAndItShowsWhatIsStored) {
    std::optional<Program> options;
    ASSERT_TRUE(open(options)) << "no window";
    // From the top: shuffle on, subfolders and monitors left, a fade of
    // 500 ms, names as captions, black after two minutes, the login
    // password.
    input.key("space");
    input.key("Tab");
    input.key("Tab");
    input.key("Tab");
    input.type("500");
    input.key("Tab");
    input.key("Down");
    input.key("Tab");
    input.type("120");
    input.key("Tab");
    input.key("space");
    input.key("Return");
    ASSERT_EQ(options->waitForExit(10s), 0) << options->describe();
    const std::map<std::string, std::string> written{
        {"Order", "1"},    {"Subfolders", "0"},   {"EachMonitor", "0"},  {"Transition", "500"},
        {"Captions", "1"}, {"BlankAfter", "120"}, {"LoginPassword", "1"}, {"TypeAtOnce", "0"}};
    EXPECT_EQ(stored(), written);

    // Opened again it shows them: OK at once writes the same, and a value
    // the window cannot show (Captions 7) as its default.
    fixtures::setSettingText("Captions", "7");
    ASSERT_TRUE(open(options));
    input.key("Return");
    ASSERT_EQ(options->waitForExit(10s), 0);
    std::map<std::string, std::string> again = written;
    again["Captions"] = "0";
    EXPECT_EQ(stored(), again);
}

TEST_F(MoreOptions, EscapeWritesNothingAndAStoreThatCannotBeWrittenKeepsTheWindowOpen) {
    setSetting("Order", "1");
    const std::string before = fixtures::readFile(storeFile());
    std::optional<Program> options;
    ASSERT_TRUE(open(options));
    input.key("space");
    input.key("Escape");
    ASSERT_EQ(options->waitForExit(10s), 0);
    EXPECT_EQ(fixtures::readFile(storeFile()), before);

    // A store that does not parse is never written over: the window says
    // so, in a box of its own, and stays.
    fixtures::writeFile(storeFile(), "not a store");
    ASSERT_TRUE(open(options));
    input.key("Return");
    EXPECT_TRUE(waitUntil(
        [&] {
            int shown = 0;
            for (const WindowInfo& w : windows.topLevel())
                shown += w.viewable && w.title == Title ? 1 : 0;
            return shown == 2;
        },
        10s))
        << "no message";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(options->running());
    EXPECT_EQ(fixtures::readFile(storeFile()), "not a store");
}

}  // namespace
}  // namespace e2e
