#pragma once

#include <cstdint>

namespace amorella {

// Flies an actor in a straight line from beyond an edge (or from startX / startY) to its
// stopping point, step * Speed pixels per drawing step, then replaces it by its child and
// plays the child's frames once. edge 0 picks one at random; edge and the stopping point
// are written back where they change. What is drawn at the end stays on the screen.
void MoveActor(const int16_t &actor, int16_t step, int16_t &edge, int16_t &stopX, int16_t &stopY,
               const int16_t &startX, const int16_t &startY, bool faceRight);

// After every drawing step: the next frame when it is due, then 100 yields.
void AdvanceFrame(int16_t actor);

// The child's arrival: loaded, centred on the actor's stopping box (written back), its
// frames shown once each at their own pace.
void PlayChild(int16_t actor, bool faceRight, int16_t &stopX, int16_t &stopY);

} // namespace amorella
