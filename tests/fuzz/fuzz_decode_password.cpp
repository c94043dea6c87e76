// Feeds arbitrary stored texts to the password decoder. Whatever it accepts must survive
// being stored again.
#include "password/codec/PasswordCodec.h"
#include "platform/base/Random.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(const std::string &stored)
{
    const std::optional<std::string> password = amorella::DecodePassword(stored);
    if (!password)
        return;
    // Each stored byte is at least one digit, and three of them are not the password.
    if (!stored.empty() && password->size() + 3 > stored.size())
        std::abort();
    const std::optional<std::string> again =
        amorella::DecodePassword(amorella::EncodePassword(*password));
    if (!again || *again != *password)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    Check(input);
    if (input.size() > 999)
        Check(input.substr(0, 999));
    return 0;
}

const std::vector<std::string> &FuzzSeeds()
{
    static const std::vector<std::string> seeds = [] {
        // Valid texts with fixed salts, so the driver's runs repeat.
        std::vector<std::string> out;
        const float salts[] = {0.0f, 0.3f, 1.0f};
        const std::string passwords[] = {"", "secret", std::string("\0\xFF\x80", 3),
                                         "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"};
        int n = 0;
        for (const std::string &password : passwords) {
            const float salt = salts[n++ % 3];
            amorella::SetRandomSource([salt] { return salt; });
            out.push_back(amorella::EncodePassword(password));
        }
        amorella::SetRandomSource({});
        out.push_back("G1");
        out.push_back("0a1b2c3d4e5f");
        out.push_back(std::string(999, 'F'));
        return out;
    }();
    return seeds;
}
