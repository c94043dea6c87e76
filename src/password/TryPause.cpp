/*
 * Blocks a dialog's keys and clicks for a set time by means of an event filter on the whole
 * application. start() sets the end time and runs a short timer; each tick recomputes the seconds
 * left, reports a change, and at zero removes the filter and emits ended().
 */
#include "password/TryPause.h"

#include "platform/base/Log.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace amorella {

namespace {

constexpr int TickMs = 100;

bool Within(const QObject *object, const QWidget *ancestor)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

TryPause::TryPause(QWidget *dialog, QWidget *cancel)
    : QObject(dialog), m_dialog(dialog), m_cancel(cancel)
{
}

TryPause::~TryPause()
{
    if (active())
        qApp->removeEventFilter(this);
}

void TryPause::start(std::chrono::milliseconds length)
{
    if (length.count() <= 0)
        return;
    m_end = std::chrono::steady_clock::now() + length;
    // Tested before the timer starts, because active() reads the timer; a restart moves the end
    // without installing the filter again.
    if (!active())
        qApp->installEventFilter(this);
    m_timer.start(TickMs, this);
    m_shown = secondsLeft();
    emit counting(m_shown);
}

int TryPause::secondsLeft() const
{
    const auto left = m_end - std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    // Rounds up, so 1200 ms gives 2 and zero appears just when the time is over.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

void TryPause::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    const int left = secondsLeft();
    if (left == 0) {
        finish();
        return;
    }
    if (left != m_shown) {
        m_shown = left;
        emit counting(left);
    }
}

void TryPause::finish()
{
    m_timer.stop();
    qApp->removeEventFilter(this);
    qCDebug(lcAmorella, "the pause after a wrong password is over");
    emit ended();
}

bool TryPause::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        if (!Within(watched, m_dialog))
            break;
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Returning true drops the event; Esc passes.
        return key->key() != Qt::Key_Escape;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Clicks outside the dialog, or on m_cancel and its children, go through.
        return Within(watched, m_dialog) && !Within(watched, m_cancel);
    default:
        break;
    }
    return false;
}

} // namespace amorella
