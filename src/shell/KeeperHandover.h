#pragma once

#include <string>

namespace amorella {

// Before a saver run takes the screen: a protected run (a stored password, or the login
// password when UseLoginPassword is on) becomes the lock keeper's (this process turns into
// it and the call does not return); a run whose settings file exists
// but cannot be read ends the program with a line on stderr and exit code 1, since it
// cannot know whether it should be protected. Returns for an unprotected run, and for
// one whose stored password is damaged (reported at its wake).
void HandOverProtectedRun();

// Where the keeper lies for a program at programPath: beside it (the build tree), else
// in ../libexec/amorella/ (an install moved to another prefix), else where this build
// installs it.
std::string KeeperPath(const std::string &programPath);

} // namespace amorella
