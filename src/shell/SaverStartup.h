#pragma once

#include <string>

namespace amorella {

// Prepares a saver run: ends the program when another copy runs; opens the options and
// ends when the command line does not begin with "/s" (either case); otherwise shows the
// desktop copy full-screen, parks the cursor and loads the speed and screen size.
// Returns only for a run.
void SaverStartup(const std::string &commandLine);

// Paces the frames to the primary screen's refresh rate, when it reports a sane one.
void PaceToDisplay();

// Whether a command line asks for a saver run.
bool IsSaverCommandLine(const std::string &commandLine);

} // namespace amorella
