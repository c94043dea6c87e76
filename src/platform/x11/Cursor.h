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

// The mouse cursor on the virtual desktop. Without a display the position reads (0, 0)
// and moves are ignored.
Point GetCursorPos();
// The server clamps the position onto the screen; the move is flushed before returning.
void SetCursorPos(int x, int y);

} // namespace amorella
