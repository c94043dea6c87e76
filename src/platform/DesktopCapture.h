#pragma once

#include <QImage>

namespace amorella {

// A copy of the whole virtual desktop as it is on screen now (the root window with
// everything on it), Format_RGB32. Null without a display.
QImage CaptureDesktopImage();

} // namespace amorella
