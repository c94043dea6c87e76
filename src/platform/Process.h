#pragma once

namespace amorella {

// Ends the whole process at once, as the program always has: no window is closed and no
// destructor runs; what was sent to the X server is flushed first.
[[noreturn]] void EndProgram(int code = 0);

} // namespace amorella
