// An options window in a temporary home: its own settings store, key
// containers, program directory, working directory and mount table, message
// boxes recorded, and the end of the program caught instead of ending the
// test.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "MessageBoxRecorder.h"
#include "SettingsStore.h"
#include "options/frmMain.h"

// The options tests look at the files and the settings OK writes.
using fixtures::exists;
using fixtures::readFile;
using fixtures::setSetting;
using fixtures::setting;
using fixtures::storedValue;
using fixtures::writeFile;

class OptionsFixture : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // The user's password file, and the one an earlier install kept beside
    // the programs.
    std::string passwordFile() const { return root + "/data/kova/PASSWORD.DAT"; }
    std::string oldPasswordFile() const { return programDir + "/PASSWORD.DAT"; }
    // Stores `password` in the user's password file, as OK does.
    void storePassword(const std::string& password);
    // The password the programs read now.
    std::string storedPassword();
    // Puts `bytes` in the user's password file, its directory made.
    void writePasswordFile(const std::string& bytes);

    // The mount table the drive list reads: the root file system and these
    // mount points with their types.
    struct Mount {
        std::string point;
        std::string type;
    };
    void setMounts(const std::vector<Mount>& mounts);

    // Creates the window and runs Load, as the program does before showing it.
    void load();
    // Load, then the window shown.
    void start();
    // Runs `event`; true when it ended the program.
    bool ends(const std::function<void()>& event);

    std::unique_ptr<frmMain> form;
    toolkit::MessageBoxRecorder boxes;
    std::string root;        // everything of the test lies below
    std::string workDir;     // the working directory
    std::string programDir;  // where the programs lie

  private:
    QTemporaryDir temp_;
    std::string savedWorkDir_;
};

// Builds the text a key press brings: one character, or a key by its code.
void typeInto(class QLineEdit* box, const std::string& characters);
void pressKey(QLineEdit* box, int key, const QString& text);
