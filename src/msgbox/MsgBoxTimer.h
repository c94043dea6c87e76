#pragma once

#include <functional>
#include <memory>

namespace amorella {

// One of the box's timers (the time-out and the blink step). The real ones run on a precise
// QTimer; a test puts in timers on a clock it moves itself, so that a 15 s time-out costs
// it no 15 s.
class MsgBoxTimer
{
public:
    virtual ~MsgBoxTimer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual int interval() const = 0;
    // Counts the interval from now, again and again until stopped.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes a timer that calls fired each time its interval has passed.
using MsgBoxTimerSource = std::function<std::unique_ptr<MsgBoxTimer>(std::function<void()> fired)>;

// Where the boxes made from now on take their timers (tests); an empty source restores the
// real clock, and so does ResetMsgBoxState.
void SetMsgBoxTimerSource(MsgBoxTimerSource source);
std::unique_ptr<MsgBoxTimer> MakeMsgBoxTimer(std::function<void()> fired);

} // namespace amorella
