#include "password/PasswordDialog.h"
#include "shell/SaverWindow.h"

namespace amorella {

namespace {
// Input queued for the saver window still arrives while the dialog is up.
bool asking = false;
// Input that came after the dialog had gone (cancelled, or taken away by another client)
// but before its showing wound up: it asks again.
bool askAgain = false;
} // namespace

void WakeSaver()
{
    if (asking) {
        const PasswordDialog *open = frmPassword();
        if (!open || !open->isVisible())
            askAgain = true;
        return;
    }
    asking = true;
    do {
        askAgain = false;
        // Ends the program unless the dialog is cancelled.
        ShowPasswordDialog(nullptr);
        if (SaverWindow *saver = frmScreenSaver())
            saver->runLock().bringToFront();
    } while (askAgain);
    asking = false;
}

} // namespace amorella
