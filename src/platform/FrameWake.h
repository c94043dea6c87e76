#pragma once

#include <chrono>
#include <memory>

class QSocketNotifier;
struct _GSource;

namespace amorella {

// A wake-up of the thread's event loop at a moment of the steady clock: a timerfd the
// loop watches, so a wait for the next frame is one system call to arm and leaves the
// events coming in meanwhile to the loop. Where Qt's loop runs on glib, glib watches the
// fd itself and a firing costs a plain callback; elsewhere a QSocketNotifier watches it,
// and each firing is a Qt event sent through the application.
class FrameWake
{
public:
    // useGlib false always takes the notifier, as a loop without glib does.
    explicit FrameWake(bool useGlib = true);
    ~FrameWake();
    FrameWake(const FrameWake &) = delete;
    FrameWake &operator=(const FrameWake &) = delete;

    // False when no timer can be had; the caller then naps instead.
    bool arm(std::chrono::steady_clock::time_point at);
    // Whether glib watches the timer (known once armed).
    bool onGlib() const { return m_source != nullptr; }

private:
    void watch();

    bool m_useGlib = true;
    int m_fd = -1;
    _GSource *m_source = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::chrono::steady_clock::time_point m_armedFor{};
};

} // namespace amorella
