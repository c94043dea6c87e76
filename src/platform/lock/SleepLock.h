#pragma once

namespace amorella {

// The sleep delay lock a locker is handed in XSS_SLEEP_LOCK_FD (xss-lock -l): the system
// waits to suspend until every copy of it is closed, so a lock lets go of it once the
// screen is covered and the input held, and passes it to no other program.

// Takes the descriptor XSS_SLEEP_LOCK_FD names, when it is an open one above the standard
// three: out of the environment and closed on exec, so that nothing started later gets it.
// Returns it, or -1.
int TakeSleepLock();

// The descriptor taken, or -1.
int SleepLockDescriptor();

// Closes it, letting the system go to sleep; nothing when there is none.
void ReleaseSleepLock();

} // namespace amorella
