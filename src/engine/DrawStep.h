#pragma once

#include <cstdint>

namespace amorella {

// Puts one step of an actor on the screen in a single copy: the ww x wh work rectangle
// is filled from the save surface at (sx, sy), the frame's mask and picture are masked
// in at (dx, dy), and the rectangle goes to the screen at (wx, wy). frame -1 draws the
// actor's currentFrame. Screen and work surface end up exactly as after the four blits
// (SRCCOPY, SRCAND, SRCINVERT, SRCCOPY), clipped as they clip, in one pass over the
// pixels.
void DrawStep(int16_t actor, int wx, int wy, int ww, int wh, int sx, int sy, int dx, int dy,
              int frame = -1);

// The last step may have sent its shown pixels to the screen alone, leaving them out of
// the work surface until the next step draws over them. Whatever changes the work
// surface, the save strip or the frame holders, or reads the work surface, other than the
// next step, settles it first: the work surface then holds what the four blits leave.
void SettleWork();
// Drops what the last step left to settle, for a work surface made anew.
void ForgetWork();

} // namespace amorella
