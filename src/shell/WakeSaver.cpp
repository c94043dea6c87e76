#include "platform/Cursor.h"
#include "platform/Process.h"
#include "shell/SaverWindow.h"
#include "shell/SharedState.h"

namespace amorella {

void WakeSaver()
{
    // Until the password dialog asks, every wake-up is accepted: put the cursor back
    // where it was before the run and end.
    const Point saved = Shared().SavedCursorPos;
    SetCursorPos(saved.x, saved.y);
    EndProgram(0);
}

} // namespace amorella
