#pragma once

#include "core/Point.h"

namespace amorella {

// The mouse cursor on the virtual desktop. Without a display the position reads (0, 0)
// and moves are ignored.
Point GetCursorPos();
// The server clamps the position onto the screen; the move is flushed before returning.
void SetCursorPos(int x, int y);

} // namespace amorella
