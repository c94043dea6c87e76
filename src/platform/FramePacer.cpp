#include "platform/FramePacer.h"

#include <QCoreApplication>
#include <memory>

namespace amorella {

namespace {
std::unique_ptr<FramePacer> pacer;
}

FramePacer::FramePacer()
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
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

void FramePacer::waitUntil(Clock::time_point deadline)
{
    // Events keep flowing while we wait, so input is answered within the frame.
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        m_wake.start(static_cast<int>(left.count()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_wake.stop();
}

void FramePacer::present()
{
    const auto now = Clock::now();
    if (m_nextFrame == Clock::time_point{} || m_nextFrame > now + m_interval)
        m_nextFrame = now; // first frame, or the interval was shortened
    waitUntil(m_nextFrame);
    const QRect area = m_dirty;
    m_dirty = QRect();
    m_framePending = false;
    if (m_presenter && !area.isNull())
        m_presenter(area);
    // A late frame does not make the next ones come sooner to catch up.
    m_nextFrame = std::max(m_nextFrame + m_interval, Clock::now());
}

void FramePacer::yield()
{
    if (presentPending()) {
        m_idleYields = 0;
        present();
        QCoreApplication::processEvents();
        m_lastEvents = Clock::now();
        return;
    }
    if (++m_idleYields > SpinBudget) {
        // Nothing drawn for a long run of yields: the caller is waiting on the clock.
        // Rest until something happens or the next frame is due.
        const auto now = Clock::now();
        if (m_nextFrame <= now)
            m_nextFrame = now + m_interval;
        m_wake.start(static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(m_nextFrame - now).count()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_wake.stop();
        m_lastEvents = Clock::now();
        return;
    }
    // The program yields in bursts of a hundred; events that arrive within a burst wait
    // a fraction of a millisecond for the next look rather than each yield asking.
    const auto now = Clock::now();
    if (now - m_lastEvents < EventInterval)
        return;
    m_lastEvents = now;
    QCoreApplication::processEvents();
}

void Yield()
{
    FramePacer::instance().yield();
}

} // namespace amorella
