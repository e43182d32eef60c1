// The installed tree: cmake --install into a fresh prefix, then the
// launchers on PREFIX/bin, as a person or the menu entry starts them.
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>

#include "SaverE2E.h"
#include "storage/modCrypt.h"
#include "support/Wait.h"

namespace e2e {
namespace {

class Installed : public SaverE2E {
  protected:
    void SetUp() override {
        SaverE2E::SetUp();
        prefix = home.root() / "prefix";
        Program install(KOVA_CMAKE_COMMAND, {"--install", KOVA_BUILD_DIR, "--prefix", prefix});
        ASSERT_EQ(install.waitForExit(120s), 0) << install.readStdout() << install.readStderr();
        programDir = prefix / "libexec/kova";
    }

    // How many 32-bit words of _NET_WM_ICON the window carries.
    std::size_t iconWords(xcb_window_t window) const {
        const auto cookie = xcb_get_property(x.get(), 0, window, x.atom("_NET_WM_ICON"),
                                             XCB_ATOM_CARDINAL, 0, 1 << 20);
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(x.get(), cookie, nullptr));
        return reply ? static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4 : 0;
    }

    std::filesystem::path prefix;
};

TEST_F(Installed, TheLaunchersFindOptionsAndAnEarlierInstallsPasswordFileBesideThePrograms) {
    for (const char* file :
         {"libexec/kova/kova", "libexec/kova/kova-decoder", "libexec/kova/kova-decoder-all",
          "libexec/kova/kova-auth", "libexec/kova/options", "etc/pam.d/kova",
          "share/man/man1/kova.1", "share/metainfo/io.github.kova.kova.metainfo.xml",
          "share/man/man1/kova-options.1", "share/xscreensaver/config/kova.xml",
          "share/icons/hicolor/48x48/apps/kova.png",
          "share/icons/hicolor/256x256/apps/kova-options.png",
          "share/icons/hicolor/scalable/apps/kova.svg",
          "share/icons/hicolor/scalable/apps/kova-options.svg", "share/doc/kova/LICENSE",
          "share/doc/kova/README.md", "share/doc/kova/NEWS.md"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
    }

    // The menu entry is valid and starts the options launcher, and its
    // action the same with --more, which opens the window of more options.
    const auto entry = prefix / "share/applications/kova-options.desktop";
    EXPECT_FALSE(std::filesystem::exists(prefix / "share/applications/kova-more-options.desktop"));
    Program validate("desktop-file-validate", {entry.string()});
    EXPECT_EQ(validate.waitForExit(30s), 0) << validate.readStdout();
    EXPECT_EQ(validate.readStdout(), "");
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const struct Command {
        const char* group;
        const char* args;
        const char* title;
    } commands[] = {{"[Desktop Entry]", "", "Mirovanta screensaver options"},
                    {"[Desktop Action more-options]", " --more", "Mirovanta screensaver more options"}};
    for (const Command& c : commands) {
        SCOPED_TRACE(c.group);
        const std::size_t group = text.find(c.group);
        ASSERT_NE(group, std::string::npos);
        const std::size_t exec = text.find("\nExec=", group);
        ASSERT_NE(exec, std::string::npos);
        const std::size_t from = exec + 6;
        const std::string command = text.substr(from, text.find('\n', from) - from);
        ASSERT_TRUE(command.ends_with(c.args)) << command;
        const std::string program = command.substr(0, command.size() - std::strlen(c.args));
        EXPECT_EQ(std::filesystem::canonical(program),
                  std::filesystem::canonical(prefix / "libexec/kova/options"));
        if (*c.args == '\0') continue;
        Program more = start(program, {c.args + 1});
        const auto window = windows.findByTitle(c.title, 20s);
        EXPECT_TRUE(window.has_value()) << more.describe() << more.readStderr();
        more.terminate();
    }

    // Configuration through the saver's launcher opens the options window
    // with its icon.
    Program configure = start(prefix / "bin/kova", {"/c"});
    EXPECT_EQ(configure.waitForExit(10s), 0) << configure.describe();
    const auto options = windows.findByTitle("Mirovanta screensaver options", 20s);
    ASSERT_TRUE(options.has_value()) << "kova /c did not find options beside it";
    EXPECT_GT(iconWords(options->id), 2U) << "the options window has no icon";
    if (options->pid) ::kill(static_cast<pid_t>(*options->pid), SIGTERM);
    ASSERT_TRUE(
        waitUntil([&] { return !windows.findByTitle("Mirovanta screensaver options", 0s); }, 10s));

    // A password an earlier install kept beside the programs, in
    // PREFIX/lib/kova before they moved to PREFIX/libexec/kova, is asked for
    // while the user has none of their own.
    addPicture("1.png", {200, 100}, Qt::red);
    configureShow("60");
    std::filesystem::create_directories(prefix / "lib/kova");
    modCrypt::WriteStoredPassword((prefix / "lib/kova").string(), "installed");
    setSetting("PasswordEnabled", "1");
    Program saver = start(prefix / "bin/kova", {"/s"});
    ASSERT_TRUE(waitForShow(saver)) << saver.describe() << saver.readStderr();
    input.key("a");
    EXPECT_TRUE(waitUntil([&] { return promptShows(); }, 5s)) << "no password prompt";
    EXPECT_TRUE(saver.running());
}

}  // namespace
}  // namespace e2e
