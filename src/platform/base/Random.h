#pragma once

#include <cstdint>
#include <functional>

namespace amorella {

// The program's one random source. r = Rnd() is single precision with 0 <= r < 1.
float Rnd();

// Seeds the generator from the clock.
void Randomize();
// Seeds the generator with a fixed value (tests, benchmarks).
void RandomizeWith(uint32_t seed);

// Tests script the source: every Rnd() returns what the function gives. An empty
// function puts the real generator back.
void SetRandomSource(std::function<float()> source);

} // namespace amorella
