// The check kova-auth makes: what was typed, asked of PAM for the user who
// runs the helper.
#pragma once

#include <functional>
#include <string>

namespace login {

struct Verdict {
    // True when PAM accepted the password, and then the account with
    // PAM_SUCCESS or because only its time or its password's has run out.
    bool accepted = false;
    // When not accepted: one line for the person at the prompt that says why,
    // the same whether or not PAM knows the user.
    std::string reason;
};

// What the check needs of the one who asked, from PAM's conversation.
struct Asker {
    // A copy of what was typed, malloc'd, for PAM to overwrite and free;
    // null when there is none to be had.
    std::function<char*()> typed;
    // A message of a module's for the person at the prompt, as one line.
    std::function<void(const std::string&)> tell;
};

// Asks PAM, through `service`, whether what `asker` was typed is the login
// password of the user this process runs as (its real user id, never the
// environment's names), and whether that account may be used now. The
// service's files are read from `confdir`, or from the system's place when
// it is null. PAM's own delay after a wrong password is kept.
Verdict checkLoginPassword(const char* service, const char* confdir, const Asker& asker);

}  // namespace login
