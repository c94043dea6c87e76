/*
 * Boxes get their timers from MakeMsgBoxTimer, which asks the installed source and otherwise wraps
 * a QTimer. A source acts only on timers made after it is set; those already handed out keep
 * running on their own clock.
 */
#include "msgbox/MsgBoxTimer.h"

#include <QTimer>

namespace amorella {

namespace {

MsgBoxTimerSource timerSource;

class RealTimer : public MsgBoxTimer
{
public:
    explicit RealTimer(std::function<void()> fired)
    {
        // A coarse timer may fire up to a twentieth early: 0.75 s on a 15 s box.
        m_timer.setTimerType(Qt::PreciseTimer);
        // No context object is given, so the callback stays connected until m_timer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fired));
    }
    void setInterval(int milliseconds) override { m_timer.setInterval(milliseconds); }
    int interval() const override { return m_timer.interval(); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

void SetMsgBoxTimerSource(MsgBoxTimerSource source)
{
    timerSource = std::move(source);
}

std::unique_ptr<MsgBoxTimer> MakeMsgBoxTimer(std::function<void()> fired)
{
    if (timerSource)
        return timerSource(std::move(fired));
    return std::make_unique<RealTimer>(std::move(fired));
}

} // namespace amorella
