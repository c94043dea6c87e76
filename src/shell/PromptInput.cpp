#include "shell/PromptInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace amorella {

namespace {

constexpr size_t EventSize = 32;

// The dialog on top: the modal one last shown.
QWidget *TopDialog()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->isModal())
            return widget;
    return nullptr;
}

} // namespace

PromptInput::PromptInput(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
{
    m_keymap.load();
    connect(&m_notifier, &QSocketNotifier::activated, this, &PromptInput::readEvents);
}

void PromptInput::stop()
{
    if (m_fd < 0)
        return;
    m_notifier.setEnabled(false);
    close(m_fd);
    m_fd = -1;
}

void PromptInput::readEvents()
{
    if (m_fd < 0)
        return;
    char buffer[EventSize * 64];
    const ssize_t n = read(m_fd, buffer, sizeof buffer);
    if (n <= 0) {
        m_notifier.setEnabled(false);
        emit closed();
        return;
    }
    m_pending.append(buffer, size_t(n));
    // Each event leaves the queue before it is delivered: a check may wait for an answer in
    // an event loop of its own, and the next reads there must not deliver it again.
    // Stopped by one of them: the rest were typed into a dialog that had gone.
    while (m_fd >= 0 && m_pending.size() >= EventSize) {
        unsigned char event[EventSize];
        std::memcpy(event, m_pending.data(), EventSize);
        m_pending.erase(0, EventSize);
        deliver(event);
    }
}

void PromptInput::deliver(const unsigned char *event)
{
    switch (event[0] & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        deliverKey(event);
        break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        deliverButton(event);
        break;
    default:
        break;
    }
}

void PromptInput::deliverKey(const unsigned char *raw)
{
    const auto *event = reinterpret_cast<const xcb_key_press_event_t *>(raw);
    QWidget *dialog = TopDialog();
    if (!dialog)
        return;
    const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
    const PromptKey key = m_keymap.translate(event->detail, event->state);
    QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QKeyEvent keyEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, key.key, key.modifiers,
                       event->detail, key.keysym, event->state, key.text);
    QCoreApplication::sendEvent(target, &keyEvent);
}

void PromptInput::deliverButton(const unsigned char *raw)
{
    const auto *event = reinterpret_cast<const xcb_button_press_event_t *>(raw);
    // Only the left button: a menu of the right one would open outside the lock.
    if (event->detail != 1)
        return;
    const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
    QWidget *dialog = TopDialog();
    if (!dialog)
        return;
    QWidget *target = m_pressed;
    const qreal ratio = dialog->devicePixelRatioF();
    const QPointF global(event->root_x / ratio, event->root_y / ratio);
    if (press || !target) {
        const QPoint inDialog = dialog->mapFromGlobal(global.toPoint());
        if (!dialog->rect().contains(inDialog))
            return;
        target = dialog->childAt(inDialog);
        if (!target)
            target = dialog;
    }
    const QPointF local = target->mapFromGlobal(global);
    const Qt::KeyboardModifiers modifiers = QtModifiersFor(event->state);
    QMouseEvent mouse(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, local,
                      global, Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton, modifiers);
    m_pressed = press ? target : nullptr;
    if (press && target->focusPolicy() & Qt::ClickFocus)
        target->setFocus(Qt::MouseFocusReason);
    QCoreApplication::sendEvent(target, &mouse);
}

} // namespace amorella
