/*
 * Makes a set of radio buttons a single stop in the tab order, with the arrow keys moving the
 * choice. The constructor filters the buttons' events and listens to their toggles. eventFilter()
 * checks the next usable button, and the resulting toggle runs updateTabStop(), which moves the
 * tab stop along with the choice.
 */
#include "platform/dialogkit/OptionGroup.h"

#include <QKeyEvent>
#include <QRadioButton>

namespace amorella {

OptionGroup::OptionGroup(std::vector<QRadioButton *> buttons, QObject *parent)
    : QObject(parent), m_buttons(std::move(buttons))
{
    for (QRadioButton *button : m_buttons) {
        button->installEventFilter(this);
        connect(button, &QRadioButton::toggled, this, &OptionGroup::updateTabStop);
    }
    updateTabStop();
}

void OptionGroup::updateTabStop()
{
    // Only the selected button is a tab stop; the others still take a click. With none
    // selected the first one is.
    bool any = false;
    for (QRadioButton *button : m_buttons)
        any = any || button->isChecked();
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const bool stop = any ? m_buttons[i]->isChecked() : i == 0;
        m_buttons[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool OptionGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    int step = 0;
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
        step = 1;
    else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
        step = -1;
    // Arrows on the keypad carry KeypadModifier, so it is ignored; with Shift, Ctrl or Alt held
    // the key is left to the button.
    if (step == 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    const int count = int(m_buttons.size());
    int index = 0;
    while (index < count && m_buttons[size_t(index)] != watched)
        ++index;
    if (index == count)
        return QObject::eventFilter(watched, event);
    // The next button that can be chosen, passing over disabled or hidden ones.
    for (int tried = 1; tried < count; ++tried) {
        // The remainder of a negative number is negative in C++, hence the second + count: going
        // up from button 0 of 3 gives -1, then 2, so the choice goes round to the last.
        QRadioButton *next = m_buttons[size_t(((index + step * tried) % count + count) % count)];
        if (!next->isEnabled() || next->isHidden())
            continue;
        next->setChecked(true);
        next->setFocus(Qt::OtherFocusReason);
        break;
    }
    // Swallowed even when no other button could be chosen, so the button's own arrow handling
    // never runs.
    return true;
}

} // namespace amorella
