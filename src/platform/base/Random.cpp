#include "platform/base/Random.h"

#include <chrono>
#include <random>
#include <utility>

namespace amorella {

namespace {

// Drawn from the GUI thread only, so no lock.
std::mt19937 &Generator()
{
    static std::mt19937 generator;
    return generator;
}

std::function<float()> &Source()
{
    static std::function<float()> source;
    return source;
}

} // namespace

float Rnd()
{
    if (const auto &source = Source())
        return source();
    // 24 bits fill a float's significand exactly, so the result never rounds up to 1.
    return static_cast<float>(Generator()() >> 8) * (1.0f / 16777216.0f);
}

void Randomize()
{
    const auto steady =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto system =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::seed_seq seq{static_cast<uint32_t>(steady), static_cast<uint32_t>(steady >> 32),
                      static_cast<uint32_t>(system), static_cast<uint32_t>(system >> 32)};
    Generator().seed(seq);
}

void RandomizeWith(uint32_t seed)
{
    Generator().seed(seed);
}

void SetRandomSource(std::function<float()> source)
{
    Source() = std::move(source);
}

} // namespace amorella
