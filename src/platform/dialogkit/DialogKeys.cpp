#include "platform/dialogkit/DialogKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace amorella {

bool IsCloseKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_F4 &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

void KeepFocusCues(QWidget *dialog)
{
    // Qt clears the flag on a click or activation; the styles draw no cue without it.
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    QObject::connect(qApp, &QApplication::focusChanged, dialog, [dialog](QWidget *, QWidget *now) {
        if (now && now->window() == dialog)
            dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    });
}

void ReturnFocus(QWidget *window, QWidget *focus)
{
    if (!window)
        return;
    window->activateWindow();
    if (focus && focus->window() == window && focus->isEnabled() && focus->isVisible())
        focus->setFocus(Qt::ActiveWindowFocusReason);
    else
        window->setFocus();
}

} // namespace amorella
