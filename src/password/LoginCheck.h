#pragma once

#include "password/codec/SecretBytes.h"

#include <optional>
#include <string>
#include <string_view>

struct pam_message;
struct pam_response;

namespace amorella {

// The PAM service that checks the login password: /etc/pam.d/amorella.
inline constexpr const char *LoginService = "amorella";
// The longest answer, in characters, that PAM modules take (PAM_MAX_RESP_SIZE).
inline constexpr int LoginAnswerLength = 512;

// What PAM asks and says beyond the password typed before the check.
class LoginConversation
{
public:
    virtual ~LoginConversation() = default;
    // A question of PAM's, as PAM words it; the answer, or nothing when the user gave none
    // (the prompt closed). echo: the answer is no secret (PAM_PROMPT_ECHO_ON).
    virtual std::optional<SecretBytes> ask(const std::string &question, bool echo) = 0;
    // A message of PAM's that needs no answer; error: PAM_ERROR_MSG, else PAM_TEXT_INFO.
    virtual void tell(const std::string &message, bool error) = 0;
};

struct LoginResult
{
    enum Kind {
        Accepted,   // the right password, and the account may unlock
        Refused,    // a wrong password (or answer)
        Unanswered, // a question of PAM's got no answer
        Failed,     // PAM could not check it: why says what went wrong
    };
    Kind kind = Failed;
    std::string why;
};

// Checks the login password of the user this process runs as, through PAM's service:
// typed answers PAM's first password question, and whatever else it asks or says goes to
// the conversation. Accepted needs the account to be allowed in as well (an expired
// password still unlocks: changing it is the login's business); its credentials are
// refreshed then. Each call is one PAM transaction.
LoginResult CheckLoginPassword(std::string_view typed, LoginConversation &conversation,
                               const char *service = LoginService);

// PAM's conversation function as CheckLoginPassword hands it to PAM, with its state.
// The replies are malloc'd copies that PAM frees (Linux-PAM overwrites a password it read
// before it frees it; what a module does with its copies is beyond reach); on a failure
// the replies made so far are wiped and freed here.
struct LoginExchange
{
    std::string_view typed;
    LoginConversation *conversation = nullptr;
    bool typedGiven = false; // the first password question has had the typed text
    bool unanswered = false; // a question got no answer
};
int LoginConverse(int count, const pam_message **messages, pam_response **replies, void *exchange);

} // namespace amorella
