/*
 * Gives each options test its own home and drives the window in it. SetUp points the environment,
 * program directory, working directory and mount table into a temporary root before any window
 * exists, because loading reads from them; TearDown destroys the window first and then puts the
 * process-wide state back. Tests store settings or a password, call load() or start(), and trigger
 * the end of the program through ends(), which relies on SetUp having made that end an exception.
 */
#include "OptionsFixture.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>

#include "MountTable.h"
#include "ProgramEnd.h"
#include "RunningProgram.h"
#include "storage/modCrypt.h"
#include "toolkit/App.h"
#include "toolkit/DriveListBox.h"

namespace fs = std::filesystem;

void OptionsFixture::SetUp() {
    ASSERT_TRUE(temp_.isValid());
    // Canonical, so paths compare with what the lists give back.
    root = fs::canonical(temp_.path().toStdString()).string();
    for (const char* dir : {"config", "data", "home", "bin", "work"}) {
        fs::create_directory(root + "/" + dir);
    }
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    programDir = root + "/bin";
    platform::setProgramDirectory(programDir);
    workDir = root + "/work";
    char here[4096];
    // Remembered before chdir, since TearDown must leave the temporary directory before deleting
    // it.
    savedWorkDir_ = getcwd(here, sizeof here) ? here : "/";
    ASSERT_EQ(chdir(workDir.c_str()), 0);
    setMounts({});
    toolkit::endByThrowing();
    // A fixed ratio, so that sizes in pixels do not depend on the screen.
    toolkit::setTwipsPerPixel(15);
    toolkit::setAppTitle("Options");
}

void OptionsFixture::TearDown() {
    form.reset();
    modCrypt::DisconnectCSP();
    fixtures::useRealMountTable();
    platform::setProgramDirectory({});
    toolkit::setTwipsPerPixel(0);
    if (chdir(savedWorkDir_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << savedWorkDir_;
    // Qt cannot remove names that are not UTF-8.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The directory for writing is asked for explicitly, because reading may fall back to a file
// beside the programs.
void OptionsFixture::storePassword(const std::string& password) {
    modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                  password);
}

std::string OptionsFixture::storedPassword() {
    return modCrypt::ReadStoredPassword(modCrypt::PasswordFileDirectory());
}

void OptionsFixture::writePasswordFile(const std::string& bytes) {
    fs::create_directories(fs::path(passwordFile()).parent_path());
    writeFile(passwordFile(), bytes);
}

// Each mount becomes one line of space-separated fields, its point unescaped: {"/a", "nfs"} gives
// "server:/export /a nfs rw 0 0".
void OptionsFixture::setMounts(const std::vector<Mount>& mounts) {
    std::string table = "proc /proc proc rw 0 0\n/dev/vda1 / ext4 rw 0 0\n";
    for (const auto& m : mounts) table += "server:/export " + m.point + " " + m.type + " rw 0 0\n";
    fixtures::setMountTable(table);
}

void OptionsFixture::load() {
    // A second load() in one test replaces the window, as if the program were started again.
    form = std::make_unique<frmMain>();
    form->Form_Load();
}

void OptionsFixture::start() {
    load();
    form->ShowForm();
    QCoreApplication::processEvents();
}

// Any other exception passes through and fails the test.
bool OptionsFixture::ends(const std::function<void()>& event) {
    try {
        event();
    } catch (const toolkit::ProgramEnded&) {
        return true;
    }
    return false;
}

void pressKey(QLineEdit* box, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &release);
}

void typeInto(QLineEdit* box, const std::string& characters) {
    for (char c : characters) {
        // Qt's codes for printable keys are their upper-case characters.
        const QChar ch = QChar::fromLatin1(c);
        // 'a' is sent with the key code of 'A' and the text "a".
        pressKey(box, ch.toUpper().unicode(), QString(ch));
    }
}
