#include "password/PasswordVerifier.h"
#include "password/PasswordCodec.h"

#include <gtest/gtest.h>

#include <string>

using namespace amorella;
using namespace std::string_literals;

namespace {

// Each hash takes about a tenth of a second, so the suite shares one.
class VerifierTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { verifier = MakeVerifier(Password); }

    static constexpr const char *Password = "correct horse";
    static inline std::string verifier;
};

} // namespace

TEST_F(VerifierTest, MatchesOnlyItsPassword)
{
    const std::string &v = verifier;
    EXPECT_TRUE(v.starts_with("$argon2id$"));
    EXPECT_TRUE(IsVerifier(v));
    EXPECT_TRUE(VerifyPassword(v, Password));
    EXPECT_FALSE(VerifyPassword(v, "correct hors"));
    EXPECT_FALSE(VerifyPassword(v, Password + "\0"s)); // the length counts, not a terminator
    EXPECT_FALSE(VerifyPassword(v, ""));
}

TEST_F(VerifierTest, SaltMakesEveryVerifierDifferent)
{
    const std::string again = MakeVerifier(Password);
    EXPECT_NE(again, verifier);
    EXPECT_TRUE(VerifyPassword(again, Password));
}

TEST_F(VerifierTest, EmptyPasswordHasEmptyVerifier)
{
    EXPECT_EQ(MakeVerifier(""), "");
    EXPECT_TRUE(VerifyPassword("", ""));
    EXPECT_FALSE(VerifyPassword("", Password));
    EXPECT_FALSE(IsVerifier(""));
}

TEST_F(VerifierTest, MalformedVerifiersNeverMatch)
{
    const std::string &v = verifier;
    std::string changedHash = v;
    changedHash[changedHash.size() - 5] = changedHash[changedHash.size() - 5] == 'A' ? 'B' : 'A';
    std::string otherAlgorithm = v;
    otherAlgorithm.replace(0, 10, "$argon2i$");

    const struct
    {
        const char *what;
        std::string text;
        bool hasForm;
    } cases[] = {
        {"prefix only", "$argon2id$", true},
        {"parameters only", "$argon2id$v=19$m=65536,t=2,p=1$", true},
        {"cut in the salt", v.substr(0, 40), true},
        {"changed hash", changedHash, true},
        {"other algorithm", otherAlgorithm, false},
        {"no leading $", v.substr(1), false},
        {"zero byte inside", v.substr(0, 60) + "\0"s + v.substr(60), false},
        {"too long", v + std::string(40, 'A'), false},
        {"plain text", Password, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsVerifier(c.text), c.hasForm) << c.what;
        EXPECT_FALSE(VerifyPassword(c.text, Password)) << c.what;
    }
}

TEST_F(VerifierTest, VerifierFitsTheStoredSetting)
{
    // The verifier is what the codec stores: 97 characters give 200 digits.
    EXPECT_EQ(verifier.size(), 97u);
    const std::string stored = EncodePassword(verifier);
    EXPECT_EQ(stored.size(), 2 * (verifier.size() + 3));
    EXPECT_EQ(DecodePassword(stored), verifier);
}

TEST(VerifierWipe, ZeroesEveryByteOfTheBuffer)
{
    std::string text(64, 'S');
    text.resize(10); // the old tail stays in the spare capacity
    const char *buffer = text.data();
    const std::size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ(buffer[i], '\0') << "byte " << i;

    std::string empty;
    WipeText(empty);
    EXPECT_TRUE(empty.empty());
}
