#include "password/codec/PasswordVerifier.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace amorella {

namespace {

constexpr std::string_view VerifierPrefix = "$argon2id$";

std::function<bool()> hashFailure;

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool HashFailsNow()
{
    return hashFailure && hashFailure();
}

constexpr std::size_t MaxHashBytes = 64;

// The parts of "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<hash>", salt and hash in
// base64 without padding: the form crypto_pwhash_str_alg writes.
struct Verifier
{
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0;
    unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    unsigned char hash[MaxHashBytes] = {};
    std::size_t hashSize = 0;
};

bool DecodeBase64(std::string_view text, unsigned char *out, std::size_t capacity,
                  std::size_t &size)
{
    const char *end = nullptr;
    return sodium_base642bin(out, capacity, text.data(), text.size(), nullptr, &size, &end,
                             sodium_base64_VARIANT_ORIGINAL_NO_PADDING) == 0 &&
           end == text.data() + text.size();
}

std::optional<Verifier> ParseVerifier(const std::string &text)
{
    unsigned long memory = 0;
    unsigned long passes = 0;
    unsigned lanes = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "$argon2id$v=19$m=%lu,t=%lu,p=%u$%n", &memory, &passes, &lanes,
                    &used) != 3 ||
        used == 0 || lanes != 1)
        return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(std::size_t(used));
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos)
        return std::nullopt;
    Verifier parts;
    std::size_t saltSize = 0;
    if (!DecodeBase64(rest.substr(0, dollar), parts.salt, sizeof parts.salt, saltSize) ||
        saltSize != sizeof parts.salt ||
        !DecodeBase64(rest.substr(dollar + 1), parts.hash, sizeof parts.hash, parts.hashSize) ||
        parts.hashSize < crypto_pwhash_BYTES_MIN)
        return std::nullopt;
    if (memory > SIZE_MAX / 1024)
        return std::nullopt;
    parts.opsLimit = passes;
    parts.memLimit = std::size_t(memory) * 1024;
    return parts;
}

} // namespace

std::optional<std::string> MakeVerifier(const std::string &password)
{
    if (password.empty())
        return std::string();
    // Falling back to the empty verifier would silently remove the password.
    if (HashFailsNow() || !SodiumReady())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(out);
}

PasswordCheck VerifyPassword(const std::string &verifier, const std::string &typed)
{
    if (verifier.empty())
        return typed.empty() ? PasswordCheck::Match : PasswordCheck::NoMatch;
    if (!IsVerifier(verifier))
        return PasswordCheck::NoMatch;
    // crypto_pwhash_str_verify answers -1 both for a wrong password and for a hash it
    // could not compute (errno EINVAL either way), so the hash is computed here, where
    // a failure cannot be taken for a mismatch.
    const std::optional<Verifier> parts = ParseVerifier(verifier);
    if (!parts)
        return PasswordCheck::NoMatch; // damaged: nothing can match it
    if (HashFailsNow() || !SodiumReady())
        return PasswordCheck::Failed;
    unsigned char computed[MaxHashBytes] = {};
    if (crypto_pwhash(computed, parts->hashSize, typed.data(), typed.size(), parts->salt,
                      parts->opsLimit, parts->memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return PasswordCheck::Failed;
    const bool same = sodium_memcmp(computed, parts->hash, parts->hashSize) == 0;
    sodium_memzero(computed, sizeof computed);
    return same ? PasswordCheck::Match : PasswordCheck::NoMatch;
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

void SetHashFailure(std::function<bool()> failNow)
{
    hashFailure = std::move(failNow);
}

} // namespace amorella
