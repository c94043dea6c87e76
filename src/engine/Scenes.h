#pragma once

namespace amorella {

// A villain shoots the heart with a rocket.
void RocketScene();
// A cupid shoots the heart with an arrow.
void CupidScene();

} // namespace amorella
