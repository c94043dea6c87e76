/*
 * Exercises the password codec from its building blocks upward: the check byte, the keyed
 * scrambling, the hex reading and writing, then whole passwords encoded and decoded. Expected
 * values are worked out by hand or by a plain formula beside the call, and round trips cover the
 * rest. Encoding takes a random salt, so the fixture scripts the random source, which is state
 * shared by the whole process, and resets it after each of its tests. Decoding has three outcomes
 * to tell apart: a password, an empty password, and no value for a text that fails its checks.
 */
#include "password/codec/PasswordCodec.h"
#include "platform/base/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace amorella;
using namespace std::string_literals;

namespace {

// An empty string passes too, so callers also check the size of the digits.
bool IsUpperHex(const std::string &digits)
{
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Zero bytes and codes above 127 occur as well, so these texts catch code that stops at a
// terminator or treats characters as signed.
std::string RandomBytes(std::mt19937 &rng, std::size_t size)
{
    std::string text(size, '\0');
    for (char &c : text)
        c = static_cast<char>(rng() & 0xFF);
    return text;
}

// Tests that replace the random source belong on this fixture. Plain TEST cases below never touch
// the source.
class PasswordCodecTest : public ::testing::Test
{
protected:
    // Also runs after a failed ASSERT has left the test early, so no scripted source leaks into
    // the next test. An empty source is still usable for encoding, as RandomPasswordsRoundTrip
    // shows.
    void TearDown() override { SetRandomSource({}); }

    // Every Rnd() gives the next value, starting over after the last.
    static void Script(std::vector<float> values)
    {
        // The lambda owns its copy of the values and is mutable so that its position survives
        // between calls. The list must not be empty, as both the index and the modulo need at
        // least one value.
        SetRandomSource([values, next = std::size_t{0}]() mutable {
            const float v = values[next];
            next = (next + 1) % values.size();
            return v;
        });
    }

    // The salt byte r comes from Rnd() * 255 rounded.
    static std::string EncodeWithSalt(const std::string &password, int r)
    {
        // With a single scripted value, the result does not depend on how many numbers the encoder
        // draws. r runs from 0 to 255, giving 0.0 to 1.0.
        Script({static_cast<float>(r) / 255.0f});
        return EncodePassword(password);
    }
};

} // namespace

TEST(PasswordCodec, CheckByteWeighsCodeAndPosition)
{
    // The sum adds code times weight plus the one-based position, modulo 256. "AB" gives 65 * 1 +
    // 1 + 66 * 2 + 2 = 200, and "\xFF" gives 255 + 1 = 256, which wraps to 0.
    const struct
    {
        std::string text;
        int expected;
    } cases[] = {
        {"", 0},
        {"A", 66},
        {"AB", 200},
        {"BA", 199}, // swapped characters give another result
        {"\0"s, 1},
        {"\x80", 129}, // codes above 127 count as unsigned
        {"\xFF", 0},
        {"\x01\x01\x01\x01\x01\x01\x01\x01", 65}, // weights run 1..7 and start over
        {"Quillmere", 252},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckByte(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(PasswordCodec, CheckByteOfLongTextsIsTheExactSumModulo256)
{
    std::mt19937 rng(7);
    // 70000 characters of 255 sum to more than 71 million, far past 16 bits, so a total kept too
    // narrow or reduced wrongly would show here.
    for (const std::string &text : {std::string(999, '\xFF'), std::string(70000, '\xFF'),
                                    RandomBytes(rng, 999), RandomBytes(rng, 300000)}) {
        uint64_t exact = 0;
        // i is the one-based position, so the weight comes from i - 1: positions 1 to 7 weigh 1 to
        // 7 and position 8 weighs 1 again. The 64-bit sum cannot overflow at these lengths.
        for (std::size_t i = 1; i <= text.size(); ++i)
            exact += static_cast<unsigned char>(text[i - 1]) * ((i - 1) % 7 + 1) + i % 256;
        EXPECT_EQ(CheckByte(text), exact % 256) << text.size();
    }
}

TEST(PasswordCodec, ScrambleAddsKeyAndKeyCheckByte)
{
    // CheckByte("A") = 66, CheckByte("AB") = 200; the key wraps after its last character.
    EXPECT_EQ(ScrambleText("A", "A"), "\xC4");
    // 65 + 65 + 200 = 330 wraps to 74, 'J'; the second character takes 'B' and gives 75, 'K'; the
    // third is back at 'A'.
    EXPECT_EQ(ScrambleText("AAA", "AB"), "JKJ");
    EXPECT_EQ(UnscrambleText("JKJ", "AB"), "AAA");
    EXPECT_EQ(UnscrambleText("\0"s, "A"), "}"); // 0 - 65 - 66 + 256 = 125
    // An empty key has check byte 0 and no character to add, so the text stays as it is.
    EXPECT_EQ(ScrambleText("Az\xFF", ""), "Az\xFF");
    EXPECT_EQ(ScrambleText("", "key"), "");
}

TEST(PasswordCodec, UnscrambleUndoesScramble)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 2000; ++n) {
        // Lengths start at 0 for both text and key, so empty ones and keys longer than the text
        // come up too.
        const std::string text = RandomBytes(rng, rng() % 40);
        const std::string key = RandomBytes(rng, rng() % 13);
        const std::string scrambled = ScrambleText(text, key);
        ASSERT_EQ(scrambled.size(), text.size());
        ASSERT_EQ(UnscrambleText(scrambled, key), text);
        // The reverse order must hold as well: any bytes count as scrambled text, not just what
        // ScrambleText produced.
        ASSERT_EQ(ScrambleText(UnscrambleText(text, key), key), text);
    }
}

TEST(PasswordCodec, HexEncodeWritesTwoUpperCaseDigitsPerCode)
{
    EXPECT_EQ(HexEncode(""), "");
    // The s suffix keeps the leading zero byte; as a plain literal the text would end before its
    // first character.
    EXPECT_EQ(HexEncode("\0\x0F\xAB\xFF"s), "000FABFF");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string digits = HexEncode(all);
    EXPECT_EQ(digits.size(), 512u);
    EXPECT_TRUE(IsUpperHex(digits));
    EXPECT_EQ(HexDecode(digits), all);
}

TEST(PasswordCodec, HexDecodeReadsPairsUpToTheFirstNonDigit)
{
    // Digits are read in groups of two. "414" splits into "41", which is 'A', and a lone "4";
    // "0x41" splits into "0x", which stops at the x and gives 0, and "41".
    const struct
    {
        std::string digits;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"4", "\x04"},        // a lone digit is taken alone
        {"414", "A\x04"},     // also at the end of a longer text
        {"ab", "\xAB"},       // lower case
        {"aB", "\xAB"},       // mixed case
        {"G1", "\0"s},        // a group starting with a non-digit gives 0
        {"1G", "\x01"},       // reading stops at the non-digit
        {"1G2", "\x01\x02"},  // the next group starts after the pair regardless
        {"  ", "\0"s},        // blanks are not digits
        {"-1", "\0"s},        // nor is a sign
        {"0x41", "\0A"s},     // nor a prefix
        {"\0"s + "F", "\0"s}, // a zero byte stops the group too
        {"FFG", "\xFF\0"s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexDecode(c.digits), c.expected) << testing::PrintToString(c.digits);
}

TEST_F(PasswordCodecTest, EmptyPasswordGivesSixDigits)
{
    // The result is an empty string, not a missing value, which is how a tampered text is
    // reported.
    EXPECT_EQ(DecodePassword(""), ""); // a missing setting means no password
    for (int r : {0, 1, 128, 255}) {
        // Six digits are three bytes, the fixed overhead that a stored text carries beyond the
        // password itself.
        const std::string stored = EncodeWithSalt("", r);
        EXPECT_EQ(stored.size(), 6u);
        EXPECT_TRUE(IsUpperHex(stored)) << stored;
        EXPECT_EQ(DecodePassword(stored), "") << stored;
    }
}

TEST_F(PasswordCodecTest, PasswordsRoundTripWithEverySaltEdge)
{
    const std::string passwords[] = {
        "a",        "secret",        "12345678", " spaced ",         "P\xC3\xA4ss\xC3\xB6rd",
        "\0"s,      "\0\0\0"s,       "\xFF",     "\x80\x81\xFE\xFF", "Quillmere",
        "aaaaaaaa", "\x01\x7F\x80"s,
    };
    for (const std::string &password : passwords) {
        // Both ends of the byte range and the step from 127 to 128, where a signed character would
        // turn negative.
        for (int r : {0, 1, 127, 128, 254, 255}) {
            const std::string stored = EncodeWithSalt(password, r);
            // "secret" takes 2 * (6 + 3) = 18 digits.
            EXPECT_EQ(stored.size(), 2 * (password.size() + 3));
            EXPECT_TRUE(IsUpperHex(stored)) << stored;
            EXPECT_EQ(DecodePassword(stored), password) << "r=" << r << " " << stored;
        }
    }
}

TEST_F(PasswordCodecTest, RandomPasswordsRoundTrip)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The source refers to locals of this test, so it must not be called once the test has
    // returned; the reset below and TearDown see to that.
    SetRandomSource([&] { return unit(rng); });
    for (int n = 0; n < 3000; ++n) {
        const std::string password = RandomBytes(rng, rng() % 9);
        const std::string stored = EncodePassword(password);
        ASSERT_EQ(DecodePassword(stored), password) << stored;
    }

    // The second half runs on the codec's own source instead of a scripted one.
    SetRandomSource({});
    for (int n = 0; n < 1000; ++n) {
        const std::string password = RandomBytes(rng, rng() % 9);
        const std::string stored = EncodePassword(password);
        ASSERT_EQ(stored.size(), 2 * (password.size() + 3));
        ASSERT_EQ(DecodePassword(stored), password) << stored;
    }
}

TEST_F(PasswordCodecTest, SaltMakesRepeatedEncodingsDiffer)
{
    // Two scripted values far apart keep the outcome from hanging on chance: with a real source,
    // two salts could happen to be equal.
    Script({0.1f, 0.7f});
    const std::string first = EncodePassword("hunter2");
    const std::string second = EncodePassword("hunter2");
    EXPECT_NE(first, second);
    EXPECT_EQ(DecodePassword(first), "hunter2");
    EXPECT_EQ(DecodePassword(second), "hunter2");
}

// Four digits make at most two bytes, fewer than the three that even an empty password needs, so
// no such text can decode.
TEST(PasswordCodec, StoredTextsOfOneToFourDigitsAreTampered)
{
    // Every byte pair is reachable with four upper-case digits; the rest exercise the
    // lower-case and non-digit reading.
    const std::string alphabet = "0123456789ABCDEFafGz \0"s;
    int checked = 0;
    std::string text;
    // The lambda receives itself as self because it cannot name itself while its type is still
    // being deduced. Each push_back is matched by a pop_back, so text is empty again when the next
    // length starts.
    const auto walk = [&](auto &&self, std::size_t length) -> void {
        if (text.size() == length) {
            ++checked;
            EXPECT_EQ(DecodePassword(text), std::nullopt) << testing::PrintToString(text);
            return;
        }
        for (char c : alphabet) {
            text.push_back(c);
            self(self, length);
            text.pop_back();
        }
    };
    for (std::size_t length = 1; length <= 4; ++length)
        walk(walk, length);
    // 65536 is the number of four-digit upper-case texts. The 22 characters of the alphabet give
    // 22 + 484 + 10648 + 234256 = 245410 texts, so the limit only guards against a walk that ends
    // early.
    EXPECT_GT(checked, 65536);
}

TEST_F(PasswordCodecTest, ChangingOneDigitIsAlmostAlwaysCaught)
{
    int changes = 0;
    int passed = 0;
    for (const std::string &password : {""s, "x"s, "secret"s, "Amorella"s, "\xFF\0\x80"s}) {
        for (int r : {0, 77, 200, 255}) {
            const std::string stored = EncodeWithSalt(password, r);
            for (std::size_t pos = 0; pos < stored.size(); ++pos) {
                for (char digit : std::string("0123456789ABCDEF")) {
                    // Putting the same digit back is no change, which leaves 15 changes for each
                    // position.
                    if (digit == stored[pos])
                        continue;
                    std::string changed = stored;
                    changed[pos] = digit;
                    ++changes;
                    const auto decoded = DecodePassword(changed);
                    if (!decoded)
                        continue;
                    // Only a change that both check bytes happen to absorb gets through,
                    // and it can never change the length.
                    ++passed;
                    EXPECT_EQ(decoded->size(), password.size()) << changed;
                    EXPECT_NE(*decoded, password) << changed;
                }
            }
        }
    }
    // Fewer than one change in fifty may pass. The five passwords and four salts give 3960
    // changes, so at most 79 may go unnoticed.
    EXPECT_LT(passed * 50, changes) << passed << " of " << changes << " changes went unnoticed";
}

TEST_F(PasswordCodecTest, LowerCaseDigitsReadAsUpperCase)
{
    for (const std::string &password : {""s, "secret"s, "\xAB\xCD\xEF"s}) {
        const std::string stored = EncodeWithSalt(password, 171);
        std::string lower = stored;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        std::string mixed = stored;
        // Only the first digit of each pair becomes lower case, so "AB" turns into "aB" and both
        // cases meet within one byte.
        for (std::size_t i = 0; i < mixed.size(); i += 2)
            mixed[i] = lower[i];
        EXPECT_EQ(DecodePassword(lower), password) << lower;
        EXPECT_EQ(DecodePassword(mixed), password) << mixed;
    }
}

TEST_F(PasswordCodecTest, LongStoredTextsDecodeSafely)
{
    std::mt19937 rng(99);
    const std::string digits = "0123456789ABCDEFabcdef";
    std::string randomDigits(999, '0');
    for (char &c : randomDigits)
        c = digits[rng() % digits.size()];
    // Whatever comes out has the length the number of digits allows.
    for (const std::string &stored :
         {randomDigits, std::string(999, 'F'), std::string(999, 'Z'), RandomBytes(rng, 999)}) {
        // Random digits may or may not pass the checks, so either outcome is accepted and only the
        // length of a decoded text is tested: 999 digits are 499 pairs and a lone digit, 500
        // bytes, less the overhead of 3.
        const auto decoded = DecodePassword(stored);
        if (decoded) {
            EXPECT_EQ(decoded->size(), 500u - 3u);
        }
    }

    // The longest password whose stored text stays below 999 digits.
    const std::string longest = RandomBytes(rng, 496);
    // 2 * (496 + 3) = 998 digits; one more character would make 1000.
    const std::string stored = EncodeWithSalt(longest, 33);
    EXPECT_EQ(stored.size(), 998u);
    EXPECT_EQ(DecodePassword(stored), longest);
}

TEST_F(PasswordCodecTest, VerifierSizedTextRoundTrips)
{
    const std::string verifier = "$argon2id$v=19$m=65536,t=2,p=1$"
                                 "c2FsdHNhbHRzYWx0c2FsdA$"
                                 "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
    // The stored size below is derived from this length, 2 * (97 + 3) = 200, so a mistyped literal
    // stops the test here.
    ASSERT_EQ(verifier.size(), 97u);
    for (int r : {0, 255}) {
        const std::string stored = EncodeWithSalt(verifier, r);
        EXPECT_EQ(stored.size(), 200u);
        EXPECT_EQ(DecodePassword(stored), verifier);
    }
}
