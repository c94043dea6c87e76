#pragma once

class QKeyEvent;
class QWidget;

namespace amorella {

// Alt+F4: the system menu's Close, which a dialog must also see where no window manager
// turns the key into a close request.
bool IsCloseKey(const QKeyEvent *event);

// The focused control of the dialog always shows its focus cue, as on the old system,
// not only once the keyboard has moved the focus.
void KeepFocusCues(QWidget *dialog);

// Makes the window active again and gives the keys to focus (a control of it), or to the
// window itself when that control can no longer take them. Needed when a window shown
// over it closes: with no window manager, X hands the focus to the root.
void ReturnFocus(QWidget *window, QWidget *focus);

} // namespace amorella
