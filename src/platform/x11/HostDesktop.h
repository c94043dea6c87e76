#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace amorella {

class HostWindow;

// Which part of a screenshot goes where in a window: on each axis the part the window
// covers, or the whole screenshot centred when the window is at least as large.
struct ScreenshotPlacement
{
    QRect from; // in the screenshot
    QPoint to;  // in the window
};
ScreenshotPlacement PlaceScreenshot(QSize screenshot, const QRect &windowOnRoot);

// The pixmap a screen-saver manager (or the lock keeper) left in _SCREENSAVER_SCREENSHOT
// on the window, or 0.
unsigned long ScreenshotPixmapOf(unsigned long window);

// Whether the window is XScreenSaver's (its daemon's or its settings' preview pane), or
// lies inside one of its windows.
bool IsXScreenSaverWindow(unsigned long window);

// The desktop as the window should show it under the scenes, at the window's size: the
// screenshot a screen-saver manager keeps in _SCREENSAVER_SCREENSHOT on the window or
// on the root; else, when allowed, what the root shows under the window now; else null.
QImage HostDesktopPicture(const HostWindow &host, bool readRoot);

} // namespace amorella
