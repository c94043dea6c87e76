#include "password/codec/CoreDumpGuard.h"

#include <sys/prctl.h>

namespace amorella {

namespace {

// Guards alive, and the setting the first of them replaced.
int holders = 0;
int before = 1;

} // namespace

CoreDumpGuard::CoreDumpGuard()
{
    if (holders++ == 0) {
        before = processDumpable();
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

CoreDumpGuard::~CoreDumpGuard()
{
    if (--holders == 0 && before > 0)
        prctl(PR_SET_DUMPABLE, before, 0, 0, 0);
}

int CoreDumpGuard::processDumpable()
{
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace amorella
