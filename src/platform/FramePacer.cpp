#include "platform/FramePacer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>

namespace amorella {

namespace {
std::unique_ptr<FramePacer> pacer;
}

FramePacer::FramePacer() = default;

FramePacer::~FramePacer()
{
    m_wakeNotifier.reset();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

FramePacer &FramePacer::instance()
{
    if (!pacer)
        pacer.reset(new FramePacer);
    return *pacer;
}

void FramePacer::reset()
{
    pacer.reset();
}

void FramePacer::setPresenter(std::function<void(const QRect &)> presenter)
{
    m_presenter = std::move(presenter);
}

void FramePacer::setFrameInterval(std::chrono::nanoseconds interval)
{
    m_interval = interval.count() > 0 ? interval : std::chrono::nanoseconds(1'000'000'000 / 60);
}

void FramePacer::screenWritten(const QRect &area)
{
    m_framePending = true;
    m_dirty = m_dirty.united(area);
}

bool FramePacer::armWake(Clock::time_point wake)
{
    if (m_wakeFd < 0) {
        m_wakeFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_wakeFd < 0)
            return false;
        m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
        QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, [fd = m_wakeFd] {
            // Reading clears the timer's readiness; nothing else is in it.
            uint64_t expirations = 0;
            const ssize_t got = read(fd, &expirations, sizeof expirations);
            Q_UNUSED(got);
        });
    }
    if (wake == m_armedFor)
        return true;
    // The steady clock is CLOCK_MONOTONIC, so the moment is given as it is, to the
    // nanosecond; an all-zero time would disarm the timer instead.
    const auto ns = std::max<int64_t>(1, std::chrono::nanoseconds(wake.time_since_epoch()).count());
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (timerfd_settime(m_wakeFd, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
        return false;
    m_armedFor = wake;
    return true;
}

void FramePacer::waitForEvents(Clock::time_point wake)
{
    if (armWake(wake)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        // No timer to be had: short naps, still answering events every millisecond.
        std::this_thread::sleep_until(std::min(wake, Clock::now() + std::chrono::milliseconds(1)));
        QCoreApplication::processEvents();
    }
    m_lastEvents = Clock::now();
}

void FramePacer::processEventsIfDue()
{
    const auto now = Clock::now();
    if (now - m_lastEvents < EventInterval)
        return;
    m_lastEvents = now;
    QCoreApplication::processEvents();
}

bool FramePacer::waitUntil(Clock::time_point deadline)
{
    // Events keep flowing while we wait, so input is answered within the frame; one that
    // comes early leaves the timer as it is.
    bool waited = false;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        waitForEvents(deadline);
        waited = true;
    }
    return waited;
}

void FramePacer::present()
{
    const auto now = Clock::now();
    if (m_nextFrame == Clock::time_point{} || m_nextFrame > now + m_interval)
        m_nextFrame = now; // first frame, or the interval was shortened
    const bool waited = waitUntil(m_nextFrame);
    const QRect area = m_dirty;
    m_dirty = QRect();
    m_framePending = false;
    if (m_presenter && !area.isNull())
        m_presenter(area);
    const auto done = Clock::now();
    // A late frame does not make the next ones come sooner to catch up.
    m_nextFrame = std::max(m_nextFrame + m_interval, done);
    // The events were seen just before the frame went out; a late frame sees them now.
    if (waited)
        m_lastEvents = done;
    else
        processEventsIfDue();
}

void FramePacer::yield()
{
    if (presentPending()) {
        m_idleYields = 0;
        present();
        return;
    }
    if (++m_idleYields > SpinBudget) {
        // Nothing drawn for a long run of yields: the caller is waiting on the clock.
        // Rest until something happens or the next frame is due.
        const auto now = Clock::now();
        if (m_nextFrame <= now)
            m_nextFrame = now + m_interval;
        waitForEvents(m_nextFrame);
        return;
    }
    // The program yields in bursts of a hundred; events that arrive within a burst wait
    // a fraction of a millisecond for the next look rather than each yield asking, and
    // only every few yields read the clock to see whether that look is due.
    if (m_idleYields % ClockEvery == 0)
        processEventsIfDue();
}

void Yield()
{
    FramePacer::instance().yield();
}

} // namespace amorella
