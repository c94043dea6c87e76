#pragma once

#include <cstdint>
#include <functional>

namespace amorella {

// Milliseconds since some fixed moment, as a 32-bit count that wraps, from a steady clock.
uint32_t GetTickCount();

// Tests inject their own clock; an empty function puts the steady clock back.
void SetTickSource(std::function<uint32_t()> source);

} // namespace amorella
