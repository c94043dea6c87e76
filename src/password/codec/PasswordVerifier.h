#pragma once

#include <functional>
#include <optional>
#include <string>

namespace amorella {

// What is kept in place of a password: a salted, slow hash of it (Argon2id), or the empty
// text when there is no password.

// The verifier of a password; the empty password gives the empty text. Nothing when the
// hash could not be computed (it needs tens of megabytes). The caller's copy of the plain
// text is its own to wipe (WipeText).
std::optional<std::string> MakeVerifier(const std::string &password);

// The outcome of a check: Failed means the hash could not be computed, which says
// nothing about the typed text.
enum class PasswordCheck { Match, NoMatch, Failed };

// Whether typed matches the verifier. The empty verifier matches only the empty text; a
// damaged verifier matches nothing.
PasswordCheck VerifyPassword(const std::string &verifier, const std::string &typed);

// Whether a text has the form of a verifier that VerifyPassword can check.
bool IsVerifier(const std::string &text);

// Overwrites the bytes of a text before it is released.
void WipeText(std::string &text);

// Tests: asked before every hash, made or checked; true makes that one fail as if memory
// had run out. The empty function, the default, lets every hash run.
void SetHashFailure(std::function<bool()> failNow);

} // namespace amorella
