#include "shell/PromptWindows.h"

#include "platform/lock/RunFrame.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <xcb/xcb.h>

namespace amorella {

PromptWindows::PromptWindows(unsigned long host) : m_host(QWindow::fromWinId(WId(host)))
{
    qApp->installEventFilter(this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(this);
}

PromptWindows::~PromptWindows()
{
    qApp->removeEventFilter(this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(this);
    m_frames.clear();
}

void PromptWindows::embed(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (!handle || handle->parent() == m_host)
        return;
    // Placed in the host's coordinates, which are the screen's: the host covers it.
    const QRect geometry = window->geometry();
    handle->setParent(m_host);
    handle->setGeometry(geometry);
}

bool PromptWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        // A window moved into the host goes on top of its children: the frame first, so
        // that it lies below its client.
        if (!qobject_cast<RunFrame *>(widget) && !m_frames.count(widget)) {
            auto frame = std::make_unique<RunFrame>(widget);
            frame->winId();
            embed(frame.get());
            frame->show();
            m_frames[widget] = std::move(frame);
        }
        embed(widget);
    } else if (event->type() == QEvent::Hide) {
        m_frames.erase(widget);
    }
    return false;
}

bool PromptWindows::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY: {
        // Taken away by another client while still shown: cancelled, so that the prompt
        // never goes on taking the keys out of sight.
        const xcb_window_t window =
            (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY
                ? reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window
                : reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        for (const auto &[client, frame] : m_frames) {
            if (client->isVisible() &&
                (client->internalWinId() == window || frame->internalWinId() == window))
                QMetaObject::invokeMethod(
                    client, [client = client] { client->close(); }, Qt::QueuedConnection);
        }
        return false;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        return true;
    default:
        return false;
    }
}

} // namespace amorella
