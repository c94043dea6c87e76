#include "platform/x11/Process.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define AMORELLA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMORELLA_LEAK_CHECK 1
#endif
#endif
#ifdef AMORELLA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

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
#ifdef AMORELLA_LEAK_CHECK
    // _Exit skips the check LeakSanitizer makes at exit; what is still in use is reachable.
    __lsan_do_leak_check();
#endif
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
