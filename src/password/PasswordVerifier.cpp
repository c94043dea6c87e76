#include "password/PasswordVerifier.h"

#include <sodium.h>

#include <stdexcept>
#include <string_view>

namespace amorella {

namespace {

constexpr std::string_view VerifierPrefix = "$argon2id$";

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::string MakeVerifier(const std::string &password)
{
    if (password.empty())
        return std::string();
    // Falling back to the empty verifier would silently remove the password.
    if (!SodiumReady())
        throw std::runtime_error("libsodium could not be initialised");
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing failed");
    return std::string(out);
}

bool VerifyPassword(const std::string &verifier, const std::string &typed)
{
    if (verifier.empty())
        return typed.empty();
    if (!IsVerifier(verifier) || !SodiumReady())
        return false;
    return crypto_pwhash_str_verify(verifier.c_str(), typed.data(), typed.size()) == 0;
}

bool IsVerifier(const std::string &text)
{
    // libsodium reads the verifier up to its first zero byte, so one inside would let a
    // different text pass for the part before it.
    return text.starts_with(VerifierPrefix) && text.size() < crypto_pwhash_STRBYTES &&
           text.find('\0') == std::string::npos;
}

void WipeText(std::string &text)
{
    // Spare capacity may still hold the tail of a longer earlier value.
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace amorella
