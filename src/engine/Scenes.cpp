#include "engine/Scenes.h"

namespace amorella {

// The actors of both scenes come with the animation engine; until then a scene draws
// nothing and the run shows the desktop copy alone.
void RocketScene() {}

void CupidScene() {}

} // namespace amorella
