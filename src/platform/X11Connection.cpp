/*
 * Keeps one Xlib display for the whole process. A failed open is remembered too and not repeated
 * until CloseX11Connection() resets both variables.
 */
#include "platform/X11Connection.h"

#include <X11/Xlib.h>

namespace amorella {

namespace {
Display *connection = nullptr;
bool tried = false;
} // namespace

Display *X11Connection()
{
    if (!tried) {
        tried = true;
        connection = XOpenDisplay(nullptr);
    }
    return connection;
}

void CloseX11Connection()
{
    if (connection)
        XCloseDisplay(connection);
    connection = nullptr;
    tried = false;
}

} // namespace amorella
