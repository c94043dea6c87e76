/*
 * Serves the screen's reads and writes as SRCCOPY blits, so both clip alike, and passes each area
 * reported through written() on to the frame pacer.
 */
#include "platform/pixels/ScreenSurface.h"

#include "platform/loop/FramePacer.h"
#include "platform/pixels/Blit.h"

namespace amorella {

void ScreenSurface::read(Surface &dst, int x, int y, int w, int h, int sx, int sy)
{
    BitBlt(dst, x, y, w, h, *this, sx, sy, SRCCOPY);
}

void ScreenSurface::write(int x, int y, int w, int h, const Surface &src, int sx, int sy)
{
    BitBlt(*this, x, y, w, h, src, sx, sy, SRCCOPY);
}

void ScreenSurface::written(const QRect &area)
{
    FramePacer::instance().screenWritten(area);
}

} // namespace amorella
