#include "shell/TamperNotice.h"

#include "msgbox/MsgBox.h"
#include "settings/Settings.h"

namespace amorella {

void ShowTamperNotice(const std::string &message)
{
    // Stop picture and OK, titled with the application title, no time-out.
    ShowMessageBox(QString::fromStdString(message), MB_ICONHAND | MB_OK, QString(), 0);
}

} // namespace amorella
