#pragma once

#include "core/Point.h"

#include <cstdint>
#include <string>

namespace amorella {

// The process-wide state that the parts of the saver share.
struct SharedState
{
    std::string AppTitle = "SCRNSAVE:Amorella";
    // Where the parked cursor sits; x is -1 until it has been recorded.
    Point ReferencePos{-1, 0};
    // Where the cursor was before the run; put back when the run ends.
    Point SavedCursorPos{};
    int16_t Speed = 0;
    int16_t ScreenWidth = 0;
    int16_t ScreenHeight = 0;
};

SharedState &Shared();
// Back to the state of a fresh process (tests).
void ResetSharedState();

// AppTitle without its first nine characters ("Amorella"); the prefix is not checked.
std::string SaverName();

// With a title that begins "SCRNSAVE:", saves it in savedTitle and returns SaverName
// followed by " Screen Saver"; otherwise returns the title and leaves savedTitle alone.
std::string SaverDisplayName(std::string &savedTitle);

} // namespace amorella
