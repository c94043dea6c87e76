#pragma once

#include <QImage>
#include <QRect>

namespace amorella {

// A copy of the whole virtual desktop as it is on screen now (the root window with
// everything on it), Format_RGB32. Null without a display.
QImage CaptureDesktopImage();

// Part of a window or pixmap in the root's depth, Format_RGB32; null when the area does
// not lie wholly inside it, or the server refuses (a window not viewable, say).
QImage CaptureDrawableImage(unsigned long drawable, const QRect &area);

} // namespace amorella
