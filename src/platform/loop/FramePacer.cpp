#include "platform/loop/FramePacer.h"

#include "platform/loop/FrameWake.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <thread>

namespace amorella {

namespace {
std::unique_ptr<FramePacer> pacer;
}

FramePacer::FramePacer() = default;

FramePacer::~FramePacer() = default;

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

void FramePacer::waitForEvents(Clock::time_point wake)
{
    if (!m_wake)
        m_wake = std::make_unique<FrameWake>();
    switch (m_wake->waitQuietly(wake)) {
    case FrameWake::QuietWait::Elapsed:
        m_lastEvents = Clock::now();
        return;
    case FrameWake::QuietWait::LoopDue:
        QCoreApplication::processEvents();
        m_lastEvents = Clock::now();
        return;
    case FrameWake::QuietWait::Unavailable:
        break;
    }
    if (m_wake->arm(wake)) {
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
