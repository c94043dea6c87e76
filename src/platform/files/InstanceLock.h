#pragma once

#include <string>

namespace amorella {

// One copy of the program per user and display: an exclusive flock on a file in a folder
// only this user can write, held until the process ends. settingsFolder is where the lock
// goes when the runtime folder is missing or not private; it is made (0700) if need be.
// Returns false when another copy holds the lock. If no private folder can be had at all
// the program runs unlocked (it must not refuse to start over a folder).
bool AcquireInstanceLock(const std::string &settingsFolder);

// The lock file's name for a display name: the host and the display number, the screen
// number dropped, so ":0", ":0.0" and "unix:0" give one name. A local display is named
// after machine, so that copies on two machines sharing one home do not exclude each other.
std::string InstanceLockName(const std::string &display, const std::string &machine);

// The folder the lock goes into: runtimeFolder when it is an absolute path to a folder of
// this user's that nobody else can write, else settingsFolder (made 0700 when missing);
// empty when neither will do.
std::string InstanceLockFolder(const char *runtimeFolder, const std::string &settingsFolder);

// The lock's descriptor, or -1; a program that hands its run on by exec keeps it open.
int InstanceLockDescriptor();

// Lets go of the lock (tests).
void ReleaseInstanceLock();

} // namespace amorella
