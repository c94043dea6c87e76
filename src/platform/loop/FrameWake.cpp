#include "platform/loop/FrameWake.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <glib.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace amorella {

namespace {

// Reading clears the timer's readiness; nothing else is in it.
void Drain(int fd)
{
    uint64_t expirations = 0;
    const ssize_t got = read(fd, &expirations, sizeof expirations);
    Q_UNUSED(got);
}

struct WakeSource
{
    GSource base;
    int fd;
};

gboolean DispatchWake(GSource *source, GSourceFunc, gpointer)
{
    Drain(reinterpret_cast<WakeSource *>(source)->fd);
    return G_SOURCE_CONTINUE;
}

// No prepare or check: glib finds the source ready when its fd is.
GSourceFuncs WakeFuncs = {nullptr, nullptr, DispatchWake, nullptr, nullptr, nullptr};

// Qt's loop on the application's thread iterates glib's default context; another
// dispatcher (QT_NO_GLIB) never looks at it.
bool LoopIsGlib()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return app && dispatcher && dispatcher->inherits("QEventDispatcherGlib") &&
           QThread::currentThread() == app->thread();
}

// glib polls its own records as they are.
static_assert(sizeof(GPollFD) == sizeof(pollfd) &&
              offsetof(GPollFD, events) == offsetof(pollfd, events) &&
              offsetof(GPollFD, revents) == offsetof(pollfd, revents));

} // namespace

FrameWake::FrameWake(bool useGlib) : m_useGlib(useGlib) {}

FrameWake::~FrameWake()
{
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    m_notifier.reset();
    if (m_fd >= 0)
        close(m_fd);
}

void FrameWake::watch()
{
    if (m_useGlib && LoopIsGlib()) {
        m_source = g_source_new(&WakeFuncs, sizeof(WakeSource));
        reinterpret_cast<WakeSource *>(m_source)->fd = m_fd;
        g_source_add_unix_fd(m_source, m_fd, G_IO_IN);
        // Else glib takes the fd out of its poll set around each dispatch and puts it
        // back, and each change wakes the loop for a turn of its own.
        g_source_set_can_recurse(m_source, TRUE);
        g_source_attach(m_source, g_main_context_default());
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [fd = m_fd] { Drain(fd); });
}

bool FrameWake::arm(std::chrono::steady_clock::time_point at)
{
    if (m_fd < 0) {
        m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0)
            return false;
        watch();
    }
    if (at == m_armedFor)
        return true;
    // The steady clock is CLOCK_MONOTONIC, so the moment is given as it is, to the
    // nanosecond; an all-zero time would disarm the timer instead.
    const auto ns = std::max<int64_t>(1, std::chrono::nanoseconds(at.time_since_epoch()).count());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0)
        return false;
    m_armedFor = at;
    return true;
}

FrameWake::QuietWait FrameWake::waitQuietly(std::chrono::steady_clock::time_point at)
{
    // The loop stays what it is for the thread's life.
    if (m_quietLoop < 0)
        m_quietLoop = m_useGlib && LoopIsGlib() ? 1 : 0;
    if (m_quietLoop == 0)
        return QuietWait::Unavailable;
    // The first two steps of a turn of glib's loop, as an outside loop takes them: glib
    // asks each source whether it is ready and until when the loop may sleep, and lists
    // the fds to watch. Done on every wait, so a Qt timer started a moment ago counts.
    GMainContext *context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return QuietWait::Unavailable;
    gint priority = 0, timeout = -1, count = 0;
    const bool ready = g_main_context_prepare(context, &priority);
    if (!ready) {
        if (m_watched.size() < 8)
            m_watched.resize(8);
        for (;;) {
            count = g_main_context_query(context, priority, &timeout,
                                         reinterpret_cast<GPollFD *>(m_watched.data()),
                                         gint(m_watched.size()));
            if (size_t(count) <= m_watched.size())
                break;
            m_watched.resize(size_t(count));
        }
    }
    g_main_context_release(context);
    if (ready || timeout == 0)
        return QuietWait::Unavailable;
    const auto now = std::chrono::steady_clock::now();
    const auto until = timeout < 0 ? at : std::min(at, now + std::chrono::milliseconds(timeout));
    const auto ns = std::max<int64_t>(0, std::chrono::nanoseconds(until - now).count());
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                        static_cast<long>(ns % 1'000'000'000)};
    // Nothing came: glib's next turn asks its sources afresh, so skipping the rest of this
    // one leaves nothing behind.
    if (ppoll(m_watched.data(), nfds_t(count), &wait, nullptr) == 0 && until == at)
        return QuietWait::Elapsed;
    return QuietWait::LoopDue;
}

} // namespace amorella
