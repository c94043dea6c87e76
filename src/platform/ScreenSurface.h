#pragma once

#include "platform/Surface.h"

namespace amorella {

// The surface that is shown on the screen: what is drawn on it reaches the display at
// the next frame, through the frame pacer.
class ScreenSurface : public Surface
{
public:
    using Surface::Surface;
    void written(const QRect &area) override;
};

} // namespace amorella
