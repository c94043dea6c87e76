#pragma once

#include <QRect>
#include <chrono>
#include <functional>
#include <memory>

namespace amorella {

class FrameWake;

// Paces the program's yields to the display. Whatever was drawn on the screen surface
// since the last frame is presented by the first yield after it, at the next display
// frame; a run of yields with nothing to do stops spinning and rests until an event or
// the next frame boundary. A wait sleeps on what the event loop watches until its end and
// turns the loop only when something came or is due (else it arms one timer for its end,
// which events coming in the meantime leave as it is); nothing wakes the program while no
// wait is under way.
class FramePacer
{
public:
    using Clock = std::chrono::steady_clock;

    ~FramePacer();
    FramePacer(const FramePacer &) = delete;
    FramePacer &operator=(const FramePacer &) = delete;

    static FramePacer &instance();
    // Back to the state of a fresh process (tests).
    static void reset();

    // Paints the given screen area from the screen surface, synchronously.
    void setPresenter(std::function<void(const QRect &)> presenter);
    void setFrameInterval(std::chrono::nanoseconds interval);
    std::chrono::nanoseconds frameInterval() const { return m_interval; }

    // Told by the screen surface on every write. An empty area still takes a frame: a
    // drawing step that falls wholly off the screen keeps the pace of the visible ones.
    void screenWritten(const QRect &area);
    bool presentPending() const { return m_framePending; }

    // Processes pending events, presenting first when the screen was written.
    void yield();

    // Idle yields allowed to spin before they start to rest (a burst of this size costs
    // a few milliseconds; the program's fixed bursts are about 100).
    static constexpr int SpinBudget = 1000;
    // Within a burst, events are looked at no more often than this.
    static constexpr std::chrono::microseconds EventInterval{200};
    // Idle yields between two readings of the clock within a burst (a yield is a few tens
    // of nanoseconds, a reading as much).
    static constexpr int ClockEvery = 16;

private:
    FramePacer();
    // False when the moment had already come.
    bool waitUntil(Clock::time_point deadline);
    // Processes events, sleeping until one comes or the moment given.
    void waitForEvents(Clock::time_point wake);
    // Processes events unless they were looked at less than EventInterval ago.
    void processEventsIfDue();
    void present();

    std::function<void(const QRect &)> m_presenter;
    std::chrono::nanoseconds m_interval{std::chrono::nanoseconds(1'000'000'000 / 60)};
    QRect m_dirty;
    bool m_framePending = false;
    Clock::time_point m_nextFrame{};
    int m_idleYields = 0;
    Clock::time_point m_lastEvents{};
    // Made at the first wait, when the event loop is there. A Qt timer would be
    // registered and unregistered with the dispatcher on every wait.
    std::unique_ptr<FrameWake> m_wake;
};

// Processes all pending window messages and events, then returns (paced as above).
void Yield();

} // namespace amorella
