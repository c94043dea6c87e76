/*
 * Checks the reading of numbers from text, rounding to integers, random draws and the millisecond
 * tick count. Text and rounding are tested with tables of inputs and exact results. The random and
 * tick tests install their own source and later pass an empty one to return to the built-in
 * behaviour. That reset matters because the installed lambdas refer to local variables of the
 * test.
 */
#include "platform/base/Numbers.h"
#include "platform/base/Random.h"
#include "platform/base/TickCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace amorella;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so it serves only as an input here, never as an expected
// result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberText, ReadNumberStopsWhereTheNumberEnds)
{
    // An exponent without digits is dropped, so "1e" reads as 1, and text with no leading number
    // gives 0. Overflow gives infinity and underflow 0. The last row has an explicit length to
    // keep its embedded null, and its literal is split so that the 6 does not join the octal
    // escape.
    const std::vector<std::pair<std::string, double>> cases = {
        {"1.5", 1.5},
        {"  7x", 7},
        {"abc", 0},
        {"", 0},
        {"\t-3", -3},
        {"+4", 4},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"+.", 0},
        {"- 5", 0},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"2.5e+1", 25},
        {"1e", 1},
        {"1e+", 1},
        {"3ex", 3},
        {"1.2.3", 1.2},
        {"1,5", 1},
        {"0x10", 0},
        {"000123", 123},
        {"12 34", 12},
        {"-0", 0},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"0.0001e-320", 0},
        {"1e99999999999999999999", kInf},
        {"inf", 0},
        {"nan", 0},
        {std::string("5\0"
                     "6",
                     3),
         5},
    };
    // Negative and positive zero compare equal, so the "-0" row accepts either sign.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ReadNumber(text), expected) << '"' << text << '"';

    // Many digits still read exactly the way a short spelling does.
    EXPECT_EQ(ReadNumber(std::string(100000, '0') + "42"), 42);
    // The digit stands for 10^-5001 and the exponent brings it back to 1. Applying either part
    // alone would already leave the range of a double.
    EXPECT_EQ(ReadNumber("0." + std::string(5000, '0') + "1e5001"), 1);
    EXPECT_EQ(ReadNumber(std::string(400, '9')), kInf);
}

TEST(NumberText, IsNumberWantsTheWholeText)
{
    for (const char *yes : {"1.5", " 42 ", "-3", "1e3", "\t+.5\t", "5.", "0", "7E-2"})
        EXPECT_TRUE(IsNumber(yes)) << '"' << yes << '"';
    for (const char *no :
         {"", " ", "abc", "5x", "1.2.3", "1e", "1e+", ".", "-", "1 2", "+-1", "1e3.5", "x5"})
        EXPECT_FALSE(IsNumber(no)) << '"' << no << '"';
    // The length of 2 keeps the null in the string; without it the text would end after the 5 and
    // count as a number.
    EXPECT_FALSE(IsNumber(std::string("5\0", 2)));
}

TEST(NumberRounding, RoundToInt16HalvesToEvenAndSaturates)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 0.49999999999999994 catches
    // rounding done by adding 0.5 and flooring, since that sum becomes 1.0. NaN needs a defined
    // answer because converting it directly to an integer is undefined behaviour.
    const std::vector<std::pair<double, int16_t>> cases = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-0.5, 0},
        {0.5, 0},
        {1.5, 2},
        {100.4, 100},
        {100.6, 101},
        {-100.6, -101},
        {-1.5, -2},
        {0.49999999999999994, 0},
        {32766.5, 32766},
        {32767.4, 32767},
        {32767.5, 32767},
        {40000, 32767},
        {-32767.5, -32768},
        {-32768.5, -32768},
        {-1e300, -32768},
        {kInf, 32767},
        {-kInf, -32768},
        {kNaN, 0},
    };
    for (const auto &[v, expected] : cases)
        EXPECT_EQ(RoundToInt16(v), expected) << v;
}

TEST(NumberRounding, IntFloorsAndSaturates)
{
    // Flooring goes towards minus infinity, so even -1e-300 becomes -1.
    const std::vector<std::pair<double, int32_t>> cases = {
        {1.9, 1},
        {-1.1, -2},
        {-0.0, 0},
        {-1e-300, -1},
        {3, 3},
        {2147483646.9, 2147483646},
        {2147483647.5, std::numeric_limits<int32_t>::max()},
        {3e9, std::numeric_limits<int32_t>::max()},
        {-2147483648.0, std::numeric_limits<int32_t>::min()},
        {-2147483647.5, std::numeric_limits<int32_t>::min()},
        {-3e9, std::numeric_limits<int32_t>::min()},
        {kInf, std::numeric_limits<int32_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min()},
        {kNaN, 0},
    };
    for (const auto &[v, expected] : cases)
        EXPECT_EQ(Int(v), expected) << v;
}

std::vector<float> Draw(int n)
{
    std::vector<float> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Rnd());
    return values;
}

TEST(RandomSource, ScriptedSourceAndSeeds)
{
    std::vector<float> script = {0.25f, 0.75f, 0.0f};
    std::size_t next = 0;
    // The index wraps round the script, so the fourth draw returns 0.25 again.
    SetRandomSource([&] { return script[next++ % script.size()]; });
    EXPECT_EQ(Draw(4), (std::vector<float>{0.25f, 0.75f, 0.0f, 0.25f}));
    // Needed before the seeded part too, or the script would go on answering the draws.
    SetRandomSource({});

    RandomizeWith(42);
    const std::vector<float> first = Draw(8);
    RandomizeWith(42);
    EXPECT_EQ(Draw(8), first);
    RandomizeWith(43);
    EXPECT_NE(Draw(8), first);
    // Seeding with 42 again first means that a Randomize without effect would repeat the first
    // sequence and fail the check.
    RandomizeWith(42);
    Randomize();
    EXPECT_NE(Draw(8), first);
}

TEST(RandomSource, RndCoversZeroToOneInSteps)
{
    SetRandomSource({});
    RandomizeWith(1);
    float low = 1;
    float high = 0;
    double sum = 0;
    std::set<float> distinct;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const float r = Rnd();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        // Built from 24 bits, so it sits exactly on a multiple of 2^-24.
        const float scaled = r * 16777216.0f;
        // Multiplying by 2^24 only shifts a float's exponent, so the comparison is exact.
        ASSERT_EQ(scaled, std::floor(scaled)) << r;
        low = std::min(low, r);
        high = std::max(high, r);
        sum += r;
        distinct.insert(r);
    }
    EXPECT_LT(low, 0.001f);
    EXPECT_GT(high, 0.999f);
    EXPECT_NEAR(sum / n, 0.5, 0.01);
    // Among 2^24 possible values, 200000 draws should repeat about 1200 times, well within the one
    // percent allowed.
    EXPECT_GT(distinct.size(), static_cast<std::size_t>(n * 0.99));
}

TEST(TickSource, InjectedThenSteadyMilliseconds)
{
    // Sixteen below the wrap, so adding 0x20 lands on 0x10.
    uint32_t now = 0xFFFFFFF0u;
    SetTickSource([&] { return now; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    now += 0x20; // wraps like the real count
    EXPECT_EQ(GetTickCount(), 0x10u);
    SetTickSource({});

    const auto expected =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    const uint32_t start = GetTickCount();
    // Unsigned subtraction stays right across a wrap, and a start earlier than expected would show
    // up as a huge difference.
    EXPECT_LE(static_cast<uint32_t>(start - expected), 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

} // namespace
