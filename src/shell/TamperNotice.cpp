#include "shell/TamperNotice.h"

#include "msgbox/MsgBox.h"
#include "settings/Settings.h"

namespace amorella {

void ShowTamperNotice(const std::string &message)
{
    // Stop picture and OK, titled with the application title, no time-out.
    ShowMessageBox(QString::fromStdString(message), MB_ICONHAND | MB_OK, QString(), 0);
}

namespace {
// The settings lie below the message box and cannot name it: this file is compiled into
// each program and test made of the whole (amorella_all), so the box is the notice before
// main runs, in the tests too.
const bool registered = (SetDefaultTamperNotice(ShowTamperNotice), true);
} // namespace

} // namespace amorella
