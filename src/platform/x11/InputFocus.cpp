/*
 * Keeps the window with the keyboard focus in one variable between the two calls; restoring
 * without a window remembered does nothing.
 */
#include "platform/x11/InputFocus.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

namespace amorella {

namespace {
Window focused = None;
} // namespace

void RememberInputFocus()
{
    Display *display = X11Connection();
    if (!display)
        return;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
}

void RestoreInputFocus()
{
    Display *display = X11Connection();
    if (!display || focused == None)
        return;
    // PointerRoot is no window to query; a real one must be viewable, or XSetInputFocus raises an
    // error.
    if (focused != PointerRoot) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, focused, &attributes) ||
            attributes.map_state != IsViewable)
            return;
    }
    XSetInputFocus(display, focused, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

} // namespace amorella
