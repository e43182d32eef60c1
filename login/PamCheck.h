// The check kova-auth makes: what was typed, asked of PAM for the user who
// runs the helper.
#pragma once

#include <string>

namespace login {

struct Verdict {
    // True only when PAM accepted the password and then the account, each
    // with PAM_SUCCESS.
    bool accepted = false;
    // When not accepted: one line for the person at the prompt that says why,
    // the same whether or not PAM knows the user.
    std::string reason;
};

// Asks PAM, through `service`, whether `password` is the login password of
// the user this process runs as (its real user id, never the environment's
// names), and whether that account may be used now. The service's files are
// read from `confdir`, or from the system's place when it is null. PAM's own
// delay after a wrong password is kept. Every copy of the password the
// conversation hands to PAM is PAM's to overwrite and free; the caller wipes
// `password` itself.
Verdict checkLoginPassword(const char* service, const char* confdir, const char* password);

}  // namespace login
