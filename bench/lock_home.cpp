// Writes the settings of a locked show into the user's store, as the options
// program would: the picture directory, the seconds between pictures, and a
// password, switched on. The store and the password file are the ones the
// environment names (XDG_CONFIG_HOME, XDG_DATA_HOME), so a benchmark can run
// the real saver in a home of its own.
//
//   lock_home PICTURE_DIR SECONDS PASSWORD [NAME=VALUE ...]
//
// Each NAME=VALUE is one more setting of the same key (Subfolders=1).
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "Registry.h"
#include "UserDirs.h"
#include "storage/basRegistry.h"
#include "storage/modCrypt.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lock_home PICTURE_DIR SECONDS PASSWORD [NAME=VALUE ...]\n");
        return 2;
    }
    // As the saver names it, so that it reads what is written here.
    platform::setProductName("kova");
    try {
        const auto set = [](const char* name, const char* value) {
            basRegistry::SetValue(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, name, value);
        };
        set("PicturePath", argv[1]);
        set("ChangeTime", argv[2]);
        modCrypt::WriteStoredPassword(modCrypt::PasswordFileDirectory(modCrypt::PasswordUse::Write),
                                      argv[3]);
        set("PasswordEnabled", "1");
        for (int i = 4; i < argc; ++i) {
            const std::string more = argv[i];
            const auto equals = more.find('=');
            if (equals == std::string::npos) throw std::invalid_argument("not NAME=VALUE: " + more);
            set(more.substr(0, equals).c_str(), more.substr(equals + 1).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lock_home: %s\n", e.what());
        return 1;
    }
    return 0;
}
