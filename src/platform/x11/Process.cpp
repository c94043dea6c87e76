#include "platform/x11/Process.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace amorella {

namespace {

void Flush()
{
    if (_XDisplay *display = X11Connection())
        XSync(display, False);
    std::fflush(nullptr);
}

} // namespace

void EndProgram(int code)
{
    Flush();
    std::_Exit(code);
}

void EndProgramBySignal(int signal)
{
    Flush();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // A signal whose default action does not end the process.
    std::_Exit(128 + signal);
}

} // namespace amorella
