#pragma once

struct _XDisplay;

namespace amorella {

// The runtime's own connection to the X server, for the cursor, the screen size and the
// desktop capture; opened on first use. Null when there is no display.
_XDisplay *X11Connection();

// Closes the connection; the next use opens it again.
void CloseX11Connection();

} // namespace amorella
