#pragma once

#include <chrono>
#include <memory>
#include <poll.h>
#include <vector>

class QSocketNotifier;
struct _GSource;

namespace amorella {

// A wake-up of the thread's event loop at a moment of the steady clock: a timerfd the
// loop watches, so a wait for the next frame is one system call to arm and leaves the
// events coming in meanwhile to the loop. Where Qt's loop runs on glib, glib watches the
// fd itself and a firing costs a plain callback; elsewhere a QSocketNotifier watches it,
// and each firing is a Qt event sent through the application.
//
// On glib a wait can also be quiet: most waits for a frame see nothing come, and turning
// the loop only to find that out costs more than the frame's drawing.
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

    enum class QuietWait { Unavailable, Elapsed, LoopDue };
    // Sleeps until at on what glib's loop watches, asking glib what that is and until
    // when it may sleep, but runs none of its sources: Elapsed when the moment came with
    // nothing for the loop; LoopDue, as soon as it is so, when something came or a source
    // (a Qt timer) is due first, so the loop must turn. Unavailable, without waiting,
    // where the loop is not glib's or has something ready.
    QuietWait waitQuietly(std::chrono::steady_clock::time_point at);

private:
    void watch();

    bool m_useGlib = true;
    int m_quietLoop = -1; // whether quiet waits can be had; -1 until first asked
    int m_fd = -1;
    _GSource *m_source = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::chrono::steady_clock::time_point m_armedFor{};
    std::vector<pollfd> m_watched;
};

} // namespace amorella
