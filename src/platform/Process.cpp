/*
 * Waits for the X server to process pending requests and flushes stdio, then exits without
 * cleanup.
 */
#include "platform/Process.h"

#include "platform/X11Connection.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>

namespace amorella {

void EndProgram(int code)
{
    if (_XDisplay *display = X11Connection())
        XSync(display, False);
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace amorella
