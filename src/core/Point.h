#pragma once

#include <cstdint>

namespace amorella {

// A point in screen pixels, two signed 16-bit integers.
struct Point
{
    int16_t x = 0;
    int16_t y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

} // namespace amorella
