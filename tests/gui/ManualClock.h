// A clock the test moves by hand, for the message box's timers: the boxes made while it
// lives take their timers from it, and advance() fires each timer that falls due on the
// way, in time order, letting the windows handle what each one did.
#pragma once

#include "msgbox/MsgBoxTimer.h"

#include <QCoreApplication>
#include <vector>

class ManualClock
{
public:
    ManualClock()
    {
        amorella::SetMsgBoxTimerSource([this](std::function<void()> fired) {
            return std::make_unique<Timer>(*this, std::move(fired));
        });
    }
    ~ManualClock() { amorella::SetMsgBoxTimerSource(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void advance(long long milliseconds)
    {
        const long long end = m_now + milliseconds;
        for (;;) {
            // Looked for again after every firing: a handler may start, stop or end timers.
            Timer *next = nullptr;
            for (Timer *timer : m_timers)
                if (timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                    next = timer;
            if (!next)
                break;
            m_now = next->m_due;
            next->m_due += next->m_interval;
            next->m_fired();
            QCoreApplication::processEvents();
        }
        m_now = end;
    }

private:
    class Timer : public amorella::MsgBoxTimer
    {
    public:
        Timer(ManualClock &clock, std::function<void()> fired)
            : m_clock(clock), m_fired(std::move(fired))
        {
            m_clock.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(m_clock.m_timers, this); }
        void setInterval(int milliseconds) override { m_interval = milliseconds; }
        int interval() const override { return m_interval; }
        void start() override
        {
            // Would fire without end on this clock; the box never asks for it.
            if (m_interval <= 0)
                qFatal("ManualClock: a timer started with no interval");
            m_active = true;
            m_due = m_clock.m_now + m_interval;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualClock &m_clock;
        std::function<void()> m_fired;
        int m_interval = 0;
        bool m_active = false;
        long long m_due = 0;
    };

    std::vector<Timer *> m_timers;
    long long m_now = 0;
};
