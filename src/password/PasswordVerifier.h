#pragma once

#include <string>

namespace amorella {

// What is kept in place of a password: a salted, slow hash of it (Argon2id), or the empty
// text when there is no password.

// The verifier of a password; the empty password gives the empty text. The caller's
// copy of the plain text is its own to wipe (WipeText).
std::string MakeVerifier(const std::string &password);

// Whether typed matches the verifier. The empty verifier matches only the empty text.
bool VerifyPassword(const std::string &verifier, const std::string &typed);

// Whether a text has the form of a verifier that VerifyPassword can check.
bool IsVerifier(const std::string &text);

// Overwrites the bytes of a text before it is released.
void WipeText(std::string &text);

} // namespace amorella
