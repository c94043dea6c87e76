#pragma once

namespace amorella {

// The prompt of a run that the login password protects: the password dialog in enter
// mode, the typed text checked through PAM (CheckLoginPassword). PAM's questions come up
// in the dialog and its messages on the dialog's third row; a failure of PAM's own (no
// service, an error) is told in a message box, and the run stays locked. Ends the program
// with 0 when PAM accepts, returns when the dialog is cancelled.
void ShowLoginPrompt();

} // namespace amorella
