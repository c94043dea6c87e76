#pragma once

class QWindow;

namespace amorella {

// Takes the keyboard and pointer grab of the X server for a window, so that every key
// and mouse event reaches it and no other window can be activated. Returns true only
// when the server granted both; a failed half is let go.
bool GrabInput(QWindow *window);

// Lets go of both grabs.
void ReleaseInput();

} // namespace amorella
