#pragma once

#include <cstdint>
#include <functional>

namespace amorella {

// A villain shoots the heart with a rocket.
void RocketScene();
// A cupid shoots the heart with an arrow.
void CupidScene();

// Shared by both scenes.

// An edge at random, each with probability 1/4.
int16_t PickEdge();
// The heart flies in from a random edge to a random spot (HeartX, HeartY).
void FlyHeart();
// Tries edges from first on in the cycle right, bottom, left, top until one passes its
// test; after a whole cycle of failures, the last edge tried.
int16_t ShooterEdge(int16_t first, const std::function<bool(int16_t edge)> &passes);

// The shooter flies in from edge to (ShooterX, ShooterY), beyond the screen at first.
void FlyShooter(int16_t actor, int16_t edge, bool faceRight);

} // namespace amorella
