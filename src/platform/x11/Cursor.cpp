/*
 * Reads and moves the mouse pointer in root-window coordinates through the connection
 * X11Connection() returns.
 */
#include "platform/x11/Cursor.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <algorithm>

namespace amorella {

Point GetCursorPos()
{
    Display *display = X11Connection();
    if (!display)
        return {};
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                  &mask);
    // Point is filled with 16-bit values; a plain cast would wrap 40000 to -25536, the clamp gives
    // 32767.
    return {static_cast<int16_t>(std::clamp(rootX, -32768, 32767)),
            static_cast<int16_t>(std::clamp(rootY, -32768, 32767))};
}

void SetCursorPos(int x, int y)
{
    Display *display = X11Connection();
    if (!display)
        return;
    // X clamps the pointer onto the screen itself, as the program expects.
    Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, std::clamp(x, -32768, 32767),
                 std::clamp(y, -32768, 32767));
    // Xlib only queues the warp; this sends it and waits until the server has handled it.
    XSync(display, False);
}

} // namespace amorella
