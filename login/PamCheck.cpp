#include "login/PamCheck.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "LoginWire.h"

namespace login {
namespace {

using platform::loginwire::CannotCheck;
using platform::loginwire::oneLine;

// The same words for a wrong password, a user PAM does not know and a
// service that refuses everyone: nobody at the prompt learns which it was.
constexpr char NotAccepted[] = "The login password was not accepted.";

struct Conversation {
    const char* password;
    // The last error message a module sent, as one line.
    std::string lastError;
    // A module asked for something the prompt cannot give (a user name, a
    // second text shown as it is typed).
    bool askedForMore = false;
};

void dropAnswers(pam_response* answers, int count) {
    for (int i = 0; i < count; ++i) {
        if (answers[i].resp == nullptr) continue;
        explicit_bzero(answers[i].resp, std::strlen(answers[i].resp));
        std::free(answers[i].resp);
    }
    std::free(answers);
}

// Every prompt for a hidden text gets what was typed; messages go to standard
// error, the last error also into the reason; anything else ends the
// conversation.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* conversation = static_cast<Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (answers == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message& message = *messages[i];
        const std::string text = oneLine(message.msg != nullptr ? message.msg : "");
        switch (message.msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                answers[i].resp = strdup(conversation->password);
                if (answers[i].resp == nullptr) {
                    dropAnswers(answers, count);
                    return PAM_BUF_ERR;
                }
                break;
            case PAM_ERROR_MSG:
                conversation->lastError = text;
                std::fprintf(stderr, "kova-auth: %s\n", text.c_str());
                break;
            case PAM_TEXT_INFO:
                std::fprintf(stderr, "kova-auth: %s\n", text.c_str());
                break;
            default:
                conversation->askedForMore = true;
                dropAnswers(answers, count);
                return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

std::string cannotCheck(pam_handle_t* handle, int status, const Conversation& conversation) {
    if (conversation.askedForMore) {
        return std::string(CannotCheck) + "the login service asks for more than a password.";
    }
    return std::string(CannotCheck) + pam_strerror(handle, status) + ".";
}

std::string authenticationRefused(pam_handle_t* handle, int status,
                                  const Conversation& conversation) {
    switch (status) {
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
            return NotAccepted;
        default:
            return cannotCheck(handle, status, conversation);
    }
}

// Asked only once the password was right, so the account's state is told.
std::string accountRefused(pam_handle_t* handle, int status, const Conversation& conversation) {
    if (status == PAM_CONV_ERR || status == PAM_BUF_ERR || status == PAM_SYSTEM_ERR) {
        return cannotCheck(handle, status, conversation);
    }
    if (!conversation.lastError.empty()) return conversation.lastError;
    switch (status) {
        case PAM_ACCT_EXPIRED:
            return "The account has expired.";
        case PAM_NEW_AUTHTOK_REQD:
            return "The password has expired: change it, then unlock.";
        default:
            return std::string("The account may not be used now: ") + pam_strerror(handle, status) +
                   ".";
    }
}

}  // namespace

Verdict checkLoginPassword(const char* service, const char* confdir, const char* password) {
    // The user is the one the kernel says runs this process: a name from the
    // environment could be anybody's.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return {false, std::string(CannotCheck) + "the user who runs the saver has no name."};
    }
    Conversation conversation{password, {}, false};
    const pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    int status = pam_start_confdir(service, found->pw_name, &conv, confdir, &handle);
    if (status != PAM_SUCCESS) {
        return {false, cannotCheck(handle, status, conversation)};
    }
    // Where the check comes from, for the modules that look (the X display,
    // as other X screen lockers give it).
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
        pam_set_item(handle, PAM_TTY, display);
    }
    Verdict verdict;
    status = pam_authenticate(handle, 0);
    if (status != PAM_SUCCESS) {
        verdict.reason = authenticationRefused(handle, status, conversation);
    } else {
        // A right password does not open an account that has expired or is
        // locked.
        conversation.lastError.clear();
        status = pam_acct_mgmt(handle, 0);
        if (status != PAM_SUCCESS) {
            verdict.reason = accountRefused(handle, status, conversation);
        } else {
            verdict.accepted = true;
            // As screen lockers do: credentials such as Kerberos tickets are
            // renewed with the unlock. Their failure keeps nobody out.
            pam_setcred(handle, PAM_REFRESH_CRED);
        }
    }
    pam_end(handle, status);
    return verdict;
}

}  // namespace login
