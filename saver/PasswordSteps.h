// The password steps of the saver's start: which password ends a locked
// show, as the settings and the password file say.
#pragma once

#include <string>

namespace saver {

struct AskedPassword {
    // The login password, checked by PAM through kova-auth, ends the show.
    bool login = false;
    // What the line above the prompt says from the start; empty: nothing.
    std::string note;
    // The saver cannot lock as asked, and says this; empty: it can.
    std::string refusal;
};

// Reads PasswordEnabled and LoginPassword, and the password file where they
// ask for it; the password deciphered goes into `stored`, for the caller to
// wipe. `loginSwitch` is --login-password. PasswordEnabled 1 with a file
// that cannot be read asks for the login password instead, where kova-auth
// is there to check it; a settings store that cannot be read at all asks for
// the password of a file that gives one. The file of a header alone is the
// empty password, which asks for none.
AskedPassword loadPassword(bool loginSwitch, std::string& stored);

// Whether the settings store cannot be read at all (damaged, or out of
// reach), so that it says nothing of a password.
bool storeUnreadable();

}  // namespace saver
