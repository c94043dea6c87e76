#pragma once

namespace amorella {

// Logs each window Qt gives the keys to, as it becomes the focus window: tests wait for
// it before they type. Call once the application exists.
void LogKeyboardFocus();

} // namespace amorella
