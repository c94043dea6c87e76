/*
 * Beeps only when the running application is a QApplication; otherwise does nothing.
 */
#include "platform/dialogkit/Beep.h"

#include <QApplication>

namespace amorella {

void Beep()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

} // namespace amorella
