/*
 * Hands each rectangle drawn on the surface to the shared frame pacer.
 */
#include "platform/ScreenSurface.h"

#include "platform/FramePacer.h"

namespace amorella {

void ScreenSurface::written(const QRect &area)
{
    FramePacer::instance().screenWritten(area);
}

} // namespace amorella
