#include "saver/PasswordSteps.h"

#include "Registry.h"
#include "Secrets.h"
#include "kova/CipherSettings.h"
#include "saver/LoginPassword.h"
#include "storage/ShowSettings.h"
#include "storage/basRegistry.h"
#include "storage/modCrypt.h"
#include "toolkit/Conversions.h"
#include "toolkit/Step.h"

namespace saver {
namespace {

using toolkit::Step;

const char* const PasswordUnreadable =
    "The password cannot be read, set it again in the options program!";
const char* const NoLoginCheck = "The login password cannot be checked: kova-auth is missing!";
const char* const LoginInstead = " Type your login password.";

// Whether a setting reads as the number 1; missing, empty or anything else
// does not.
bool settingIsOne(const char* name) {
    bool one = false;
    Step([&] {
        one = toolkit::CDbl(basRegistry::QueryValue(platform::HKEY_CURRENT_USER,
                                                    basRegistry::KovaKey, name)) == 1;
    });
    return one;
}

// Acquires the cipher context, reads the password file, deciphers it into
// `stored` and lets the context go; false when any step of it fails.
bool readPasswordFile(std::string& stored) {
    bool connected = false;
    Step([&] { connected = modCrypt::ConnectCSP(); });
    std::string enciphered;
    bool read = false;
    Step([&] {
        enciphered = modCrypt::ReadPasswordFile(modCrypt::PasswordFileDirectory());
        read = true;
    });
    bool deciphered = false;
    Step([&] {
        std::string clear = modCrypt::DecryptData(enciphered, kova::CryptPassphrase);
        stored.assign(clear);
        platform::wipe(clear);
        deciphered = true;
    });
    Step([&] { modCrypt::DisconnectCSP(); });
    platform::wipe(enciphered);
    return connected && read && deciphered;
}

}  // namespace

bool storeUnreadable() {
    platform::HKEY key = 0;
    const platform::LONG result =
        platform::RegOpenKeyA(platform::HKEY_CURRENT_USER, basRegistry::KovaKey, &key);
    if (result == platform::ERROR_SUCCESS) platform::RegCloseKey(key);
    return result == platform::ERROR_BADDB || result == platform::ERROR_ACCESS_DENIED;
}

AskedPassword loadPassword(bool loginSwitch, std::string& stored) {
    const bool enabled = settingIsOne("PasswordEnabled");
    // The login password, checked by PAM, takes the password file's place,
    // which is then not read.
    if (loginSwitch || (enabled && settingIsOne(showSettings::LoginPassword.name))) {
        if (!LoginPassword::helperAvailable()) return {false, {}, NoLoginCheck};
        return {true, {}, {}};
    }
    // A store that cannot be read says nothing of the password: a password
    // file that gives one asks for it all the same.
    const bool unknown = !enabled && storeUnreadable();
    if (!enabled && !unknown) return {};
    if (readPasswordFile(stored) || unknown) return {};
    // With the password switched on and no password to be had, any key would
    // end a show its user believes locked: the login password locks it, and
    // the prompt says why; without kova-auth to check it, the saver does not
    // start.
    if (!LoginPassword::helperAvailable()) return {false, {}, PasswordUnreadable};
    return {true, std::string(PasswordUnreadable) + LoginInstead, {}};
}

}  // namespace saver
