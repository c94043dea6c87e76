#pragma once

#include <string>

namespace amorella {

// One copy of the program per user and display: an exclusive flock on a file in the
// user's runtime directory, held until the process ends.
// Returns false when another copy holds it. If the lock cannot be set up at all the
// program runs (it must not refuse to start over a missing folder).
bool AcquireInstanceLock();

// The lock file's path for a display name such as ":0" or "host:10.0".
std::string InstanceLockPath(const std::string &display);

// Lets go of the lock (tests).
void ReleaseInstanceLock();

} // namespace amorella
