/*
 * Writes the title of each new focus window to the debug log, or an empty title when no window has
 * the focus.
 */
#include "platform/dialogkit/FocusLog.h"

#include "platform/base/Log.h"

#include <QGuiApplication>
#include <QWindow>

namespace amorella {

void LogKeyboardFocus()
{
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow *window) {
        qCDebug(lcAmorella, "keys go to \"%s\"", window ? qUtf8Printable(window->title()) : "");
    });
}

} // namespace amorella
