#pragma once

#include <string>
#include <vector>

namespace amorella {

// Whether the command line asks for the scenes of a protected run:
// "--lock-scenes --window-id WINDOW [--speed N] [--mode N]", the rest as a hosted run's.
bool IsLockScenesCommand(const std::vector<std::string> &args);

// Prepares the scenes inside the lock keeper's window WINDOW: a saver window of their own
// as its child, over the keeper's picture of the desktop, with no input, grab, cursor or
// password of its own. Returns the scenes to play (the mode). Ends the program with 1
// when the window cannot be used.
int StartLockScenes(const std::vector<std::string> &args);

} // namespace amorella
