/*
 * Checks a typed password against PAM in one transaction and sorts the outcome into a LoginResult.
 * CheckLoginPassword starts PAM with LoginConverse as callback; while pam_authenticate runs,
 * modules call back into it, and it answers from the typed text or through the LoginConversation.
 * The two share a LoginExchange on the caller's stack, which also carries back whether a question
 * went unanswered. The account is checked only after authentication has succeeded.
 */
#include "password/LoginCheck.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sodium.h>
#include <unistd.h>

// The header writes the number out so that its users need no PAM header; the build stops if the
// two differ.
static_assert(amorella::LoginAnswerLength == PAM_MAX_RESP_SIZE);

namespace amorella {

namespace {

// A reply as PAM takes it: a malloc'd string that PAM frees.
char *ReplyText(std::string_view text)
{
    auto *reply = static_cast<char *>(std::malloc(text.size() + 1));
    if (!reply)
        return nullptr;
    std::memcpy(reply, text.data(), text.size());
    reply[text.size()] = '\0';
    return reply;
}

void DropReplies(pam_response *replies, int count)
{
    for (int i = 0; i < count; ++i) {
        if (char *text = replies[i].resp) {
            // sodium_memzero is not optimised away, as a plain memset just before free may be.
            sodium_memzero(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(replies);
}

std::string ErrorText(pam_handle_t *handle, int status)
{
    // Needs the handle, so it has to run before pam_end. A status of 7 without a text would give
    // "error 7".
    const char *text = pam_strerror(handle, status);
    return text ? text : "error " + std::to_string(status);
}

} // namespace

int LoginConverse(int count, const pam_message **messages, pam_response **replies, void *exchange)
{
    auto *state = static_cast<LoginExchange *>(exchange);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !state || !state->conversation)
        return PAM_CONV_ERR;
    // Zeroed, so that a message that takes no answer keeps a null resp and DropReplies can walk
    // all count entries however far the loop came.
    auto *made = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!made)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        const std::string text = message && message->msg ? message->msg : "";
        const int style = message ? message->msg_style : -1;
        if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) {
            state->conversation->tell(text, style == PAM_ERROR_MSG);
            continue;
        }
        // A question with nowhere to put its answer, or of a kind this prompt has no
        // answer for (binary prompts).
        if (!replies || (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON)) {
            DropReplies(made, count);
            return PAM_CONV_ERR;
        }
        // The flag lives in the exchange, so it holds across several calls within one transaction.
        // For an info text and two hidden questions, entry 0 stays null, entry 1 gets the typed
        // text and entry 2 goes to ask. A visible question goes to ask without using up the typed
        // text.
        if (style == PAM_PROMPT_ECHO_OFF && !state->typedGiven) {
            state->typedGiven = true;
            made[i].resp = ReplyText(state->typed);
        } else {
            std::optional<SecretBytes> answer =
                state->conversation->ask(text, style == PAM_PROMPT_ECHO_ON);
            if (!answer) {
                state->unanswered = true;
                DropReplies(made, count);
                return PAM_CONV_ERR;
            }
            made[i].resp = ReplyText(answer->view());
        }
        if (!made[i].resp) {
            DropReplies(made, count);
            return PAM_BUF_ERR;
        }
    }
    // Without replies only messages can have come this far, as a question returns above; made then
    // holds no strings and a plain free is enough.
    if (replies)
        *replies = made;
    else
        std::free(made);
    return PAM_SUCCESS;
}

LoginResult CheckLoginPassword(std::string_view typed, LoginConversation &conversation,
                               const char *service)
{
    LoginResult result;
    const passwd *account = getpwuid(getuid());
    if (!account || !account->pw_name) {
        result.why = "The login password cannot be checked: this account has no user name.";
        return result;
    }
    // Copied because getpwuid returns static storage that a later lookup, such as one by a PAM
    // module, may overwrite.
    const std::string user = account->pw_name;
    // PAM keeps the pointer to the exchange, so it and the text behind typed must last until
    // pam_end.
    LoginExchange exchange{typed, &conversation};
    const pam_conv talk{LoginConverse, &exchange};
    pam_handle_t *handle = nullptr;
    int status = pam_start(service, user.c_str(), &talk, &handle);
    if (status != PAM_SUCCESS) {
        // Linux-PAM says "critical error" when it found no file for the service (and no
        // "other" to fall back on) or could not read it.
        result.why = status == PAM_ABORT
                         ? "The login password cannot be checked: there is no PAM service \"" +
                               std::string(service) + "\" (/etc/pam.d/" + service +
                               "), or PAM cannot read it."
                         : "The login password cannot be checked: PAM did not start (" +
                               ErrorText(handle, status) + ").";
        if (handle)
            pam_end(handle, status);
        return result;
    }
    // As for other screen lockers: some modules look at where the login is made.
    if (const char *display = std::getenv("DISPLAY"); display && *display)
        pam_set_item(handle, PAM_TTY, display);

    status = pam_authenticate(handle, 0);
    // Tested before the status: a module may turn the failed conversation into PAM_AUTH_ERR, which
    // would otherwise count as a wrong password.
    if (exchange.unanswered) {
        result.kind = LoginResult::Unanswered;
    } else if (status == PAM_AUTH_ERR || status == PAM_MAXTRIES) {
        result.kind = LoginResult::Refused;
    } else if (status != PAM_SUCCESS) {
        // The kind stays at its default, Failed, here and in the early returns.
        result.why = "The login password could not be checked: " + ErrorText(handle, status) + ".";
    } else {
        status = pam_acct_mgmt(handle, 0);
        if (status == PAM_NEW_AUTHTOK_REQD)
            status = PAM_SUCCESS;
        if (status == PAM_SUCCESS) {
            result.kind = LoginResult::Accepted;
            // Kerberos tickets and the like; the unlock does not depend on it.
            pam_setcred(handle, PAM_REFRESH_CRED);
        } else {
            result.why = "The login password is right, but PAM does not let this account "
                         "unlock the screen: " +
                         ErrorText(handle, status) + ".";
        }
    }
    pam_end(handle, status);
    return result;
}

} // namespace amorella
