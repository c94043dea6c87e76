#pragma once

class QWindow;

namespace amorella {

// Takes the keyboard and pointer grab of the X server for a window, so that every key
// and mouse event reaches this program and no other client gets any. The program's own
// windows still get the events meant for them (the focused one the keys, the one under
// the pointer the mouse); the rest go to this window. Returns true only when the server
// granted both; a failed half is let go.
bool GrabInput(QWindow *window);

// Lets go of both grabs.
void ReleaseInput();

} // namespace amorella
