#include "password/PasswordDialog.h"
#include "shell/SaverWindow.h"

namespace amorella {

namespace {
// Input queued for the saver window still arrives while the dialog is up.
bool asking = false;
} // namespace

void WakeSaver()
{
    if (asking)
        return;
    asking = true;
    // Ends the program unless the dialog is cancelled.
    ShowPasswordDialog(nullptr);
    asking = false;
    if (SaverWindow *saver = frmScreenSaver()) {
        saver->raise();
        saver->requestActivate();
    }
}

} // namespace amorella
