/*
 * Owns a second xcb connection to the display Qt uses. Opening drops any earlier connection first,
 * and a failed open leaves none held.
 */
#include "platform/x11/DrawingConnection.h"

#include "platform/base/Log.h"
#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace amorella {

DrawingConnection::~DrawingConnection()
{
    close();
}

bool DrawingConnection::open()
{
    close();
    Display *qt = X11Connection();
    if (!qt)
        return false;
    // Takes the name from Qt's connection, since Qt may have been started on a display other than
    // $DISPLAY.
    xcb_connection_t *c = xcb_connect(DisplayString(qt), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        qCDebug(lcAmorella, "no connection of its own for drawing; drawing through Qt's");
        return false;
    }
    m_connection = c;
    return true;
}

void DrawingConnection::close()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void DrawingConnection::waitForQt()
{
    if (Display *qt = X11Connection())
        XSync(qt, False);
}

void DrawingConnection::dropEvents()
{
    if (!m_connection)
        return;
    // Looks only at events already read in, so it neither touches the socket nor waits.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection))
        std::free(event);
}

} // namespace amorella
