#pragma once

#include <QRect>

struct _XDisplay;
struct xcb_connection_t;

namespace amorella {

// Qt's own connection to the X server, for the cursor, the screen size and the desktop
// capture: a second one could be refused by a full server while Qt's works (the saver's
// drawing takes one of its own where it can, see DrawingConnection). Null without an
// application on the X11 platform.
_XDisplay *X11Connection();
// The same connection as xcb sees it.
xcb_connection_t *XcbConnection();

// Moves and sizes a window of Qt's to exactly that geometry in device pixels, whatever
// Qt's scaling made of it, and flushes; nothing without a connection.
void PlaceWindowExactly(unsigned long window, const QRect &geometry);

// Makes failing X requests on the connection a diagnostic (see Log.h) instead of Xlib's
// exit. Call once the application exists: Qt sets a handler of its own when it connects.
void InstallX11ErrorHandler();

// Whether the server holds a window of that id, once it has done everything asked so far:
// a failed create is only reported later, as an X error.
bool X11WindowExists(unsigned long window);

} // namespace amorella
