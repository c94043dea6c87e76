#pragma once

#include "platform/pixels/Screen.h"
#include "platform/pixels/Surface.h"

namespace amorella {

// The screen's pixels kept in memory: what is drawn on it reaches the display at the next
// frame, through the frame pacer.
class ScreenSurface : public Surface, public Screen
{
public:
    using Surface::Surface;

    QRect rect() const override { return Surface::rect(); }
    Surface *pixels() override { return this; }
    void read(Surface &dst, int x, int y, int w, int h, int sx, int sy) override;
    void write(int x, int y, int w, int h, const Surface &src, int sx, int sy) override;
    void written(const QRect &area) override;
};

} // namespace amorella
