#include "platform/x11/ScreenMetrics.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

namespace amorella {

int GetSystemMetrics(int index)
{
    Display *display = X11Connection();
    if (!display)
        return 0;
    // The root window spans every monitor of the screen.
    XWindowAttributes root{};
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root))
        return 0;
    switch (index) {
    case SM_CXSCREEN:
        return root.width;
    case SM_CYSCREEN:
        return root.height;
    default:
        return 0;
    }
}

} // namespace amorella
