// The product's files lie below the name the program gives them, and a
// program that gave none ends before it reads or writes one.
#include <string>

#include "Crypto.h"
#include "ProductName.h"
#include "Registry.h"
#include "TempHome.h"
#include "UserDirs.h"
#include "storage/basRegistry.h"
#include "storage/modCrypt.h"

namespace {

// Gives the product another name, then none, and looks at where the settings, key containers and
// password file fall. The name belongs to the whole process, so every test ends by giving it back
// through fixtures::nameTheProduct, before the base class tears down the home.
class ProductName : public TempHome {
  protected:
    void TearDown() override {
        fixtures::nameTheProduct();
        TempHome::TearDown();
    }
};

TEST_F(ProductName, TheFilesLieBelowTheNameTheProgramGave) {
    platform::setProductName("other");
    EXPECT_EQ(platform::registryFilePath(), configHome + "/other/user.reg");
    EXPECT_EQ(platform::keyContainerDirectory(), dataHome + "/other/containers");
    EXPECT_EQ(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write), dataHome + "/other");

    basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, "ChangeTime", "5");
    EXPECT_TRUE(exists(configHome + "/other/user.reg"));
    EXPECT_FALSE(exists(configHome + "/kova")) << "nothing under another name";
}

TEST_F(ProductName, AProgramThatNeverNamedItEndsSayingSo) {
    // The statement runs in a child process, so the emptied name stays there. The text is matched
    // against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            platform::setProductName({});
            basRegistry::QueryValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey,
                                    "PicturePath");
        },
        "never named the directory of its files");
}

}  // namespace
