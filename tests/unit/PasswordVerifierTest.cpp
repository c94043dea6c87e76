#include "password/codec/PasswordVerifier.h"
#include "password/codec/PasswordCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace amorella;
using namespace std::string_literals;

namespace {

// Each hash takes about a tenth of a second, so the suite shares one.
class VerifierTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { verifier = MakeVerifier(Password).value(); }
    void TearDown() override { SetHashFailure({}); }

    static constexpr const char *Password = "correct horse";
    static inline std::string verifier;
};

} // namespace

TEST_F(VerifierTest, MatchesOnlyItsPassword)
{
    const std::string &v = verifier;
    EXPECT_TRUE(v.starts_with("$argon2id$"));
    EXPECT_TRUE(IsVerifier(v));
    EXPECT_EQ(VerifyPassword(v, Password), PasswordCheck::Match);
    EXPECT_EQ(VerifyPassword(v, "correct hors"), PasswordCheck::NoMatch);
    // The length counts, not a terminator.
    EXPECT_EQ(VerifyPassword(v, Password + "\0"s), PasswordCheck::NoMatch);
    EXPECT_EQ(VerifyPassword(v, ""), PasswordCheck::NoMatch);
}

TEST_F(VerifierTest, SaltMakesEveryVerifierDifferent)
{
    const std::string again = MakeVerifier(Password).value();
    EXPECT_NE(again, verifier);
    EXPECT_EQ(VerifyPassword(again, Password), PasswordCheck::Match);
}

TEST_F(VerifierTest, EmptyPasswordHasEmptyVerifier)
{
    EXPECT_EQ(MakeVerifier(""), "");
    EXPECT_EQ(VerifyPassword("", ""), PasswordCheck::Match);
    EXPECT_EQ(VerifyPassword("", Password), PasswordCheck::NoMatch);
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
        // Damaged, not unreadable for want of memory: no "try again" that never succeeds.
        EXPECT_EQ(VerifyPassword(c.text, Password), PasswordCheck::NoMatch) << c.what;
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

TEST_F(VerifierTest, FailedHashIsNeitherMatchNorEmpty)
{
    int hashes = 0;
    SetHashFailure([&hashes] {
        ++hashes;
        return true;
    });
    // These need no hash, so they cannot fail.
    EXPECT_EQ(MakeVerifier(""), std::string());
    EXPECT_EQ(VerifyPassword("", ""), PasswordCheck::Match);
    EXPECT_EQ(VerifyPassword("plain", Password), PasswordCheck::NoMatch);
    EXPECT_EQ(hashes, 0);

    EXPECT_EQ(MakeVerifier(Password), std::nullopt);
    EXPECT_EQ(VerifyPassword(verifier, Password), PasswordCheck::Failed);
    EXPECT_EQ(VerifyPassword(verifier, "wrong"), PasswordCheck::Failed);
    EXPECT_EQ(hashes, 3);

    // Once hashing works again, so does the same check.
    SetHashFailure({});
    EXPECT_EQ(VerifyPassword(verifier, Password), PasswordCheck::Match);
}

// The real thing: the hash needs 64 MiB, so with little address space left it cannot be
// computed. Run in a child, whose limit goes with it.
TEST_F(VerifierTest, RealMemoryShortageIsAFailureNotAMismatch)
{
    const std::string v = verifier;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what is mapped now plus 16 MiB: far less than the hash needs.
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
        const rlimit as = {limit, limit};
        if (pages == 0 || setrlimit(RLIMIT_AS, &as) != 0)
            _exit(10);
        int code = 0;
        if (VerifyPassword(v, Password) != PasswordCheck::Failed)
            code |= 1;
        if (VerifyPassword(v, "wrong") != PasswordCheck::Failed)
            code |= 2;
        if (MakeVerifier(Password))
            code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: right password, 2: wrong one not Failed; "
                                         "4: a verifier was made; 10: no limit set";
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
