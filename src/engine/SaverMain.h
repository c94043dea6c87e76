#pragma once

namespace amorella {

// The program: a saver run plays the chosen scenes until input ends the process; any
// other start shows the options and ends.
int SaverMain(int argc, char **argv);

// The scene loop for a Mode value; returns at once for a value that matches no scene.
void PlayScenes(double mode);

} // namespace amorella
