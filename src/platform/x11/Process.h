#pragma once

namespace amorella {

// Ends the whole process at once, as the program always has: no window is closed and no
// destructor runs; what was sent to the X server is flushed first.
[[noreturn]] void EndProgram(int code = 0);

// Ends the process, flushed as above, by the signal's default action, so that whoever
// waits for it sees the signal that ended it rather than an exit code.
[[noreturn]] void EndProgramBySignal(int signal);

} // namespace amorella
