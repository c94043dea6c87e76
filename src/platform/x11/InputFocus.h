#pragma once

namespace amorella {

// The window that had the keyboard focus when a run began gets it back when the run ends,
// if it is still shown: a window manager that does not hand it back on its own would
// otherwise leave it on the root, and the next thing typed would be lost.
void RememberInputFocus();
void RestoreInputFocus();

} // namespace amorella
