#include "platform/loop/FrameWake.h"
#include "TestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>

using namespace amorella;
using namespace std::chrono;

namespace {

// Counts the turns of glib's loop that poll, which is each time it may sleep.
int polls = 0;

gint CountingPoll(GPollFD *fds, guint count, gint timeout)
{
    ++polls;
    return g_poll(fds, count, timeout);
}

class CountingPolls : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        QCoreApplication::processEvents();
        polls = 0;
        g_main_context_set_poll_func(g_main_context_default(), CountingPoll);
    }
    void TearDown() override { g_main_context_set_poll_func(g_main_context_default(), nullptr); }
};

class FrameWakeTest : public CountingPolls, public testing::WithParamInterface<bool>
{
};

std::string WatcherName(const testing::TestParamInfo<bool> &param)
{
    return param.param ? "Glib" : "Notifier";
}

} // namespace

namespace {

// Anything else the loop gets meanwhile (a timer of an earlier test, late on a busy
// machine) ends a wait early too, so a try may be spoilt; a fault of the wake spoils every
// try.
testing::AssertionResult InThreeTries(const std::function<testing::AssertionResult()> &attempt)
{
    testing::AssertionResult result = testing::AssertionFailure();
    for (int tries = 0; tries < 3 && !result; ++tries) {
        if (tries > 0)
            QCoreApplication::processEvents(); // what spoilt the last one
        result = attempt();
    }
    return result;
}

long long Micros(steady_clock::duration d)
{
    return duration_cast<microseconds>(d).count();
}

const char *NameOf(FrameWake::QuietWait result)
{
    switch (result) {
    case FrameWake::QuietWait::Unavailable:
        return "Unavailable";
    case FrameWake::QuietWait::Elapsed:
        return "Elapsed";
    case FrameWake::QuietWait::LoopDue:
        return "LoopDue";
    }
    return "?";
}

// One try of a wake's waits, as the test below tells of them.
testing::AssertionResult WaitsSleepOnceUntilTheirMoment(bool useGlib)
{
    FrameWake wake(useGlib);
    const auto start = steady_clock::now();
    // The first wait also takes the turn that adding the watch to the loop costs.
    if (!wake.arm(start + milliseconds(10)))
        return testing::AssertionFailure() << "no timer";
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    polls = 0;
    for (const auto after : {milliseconds(30), milliseconds(50)}) {
        if (!wake.arm(start + after))
            return testing::AssertionFailure() << "no timer";
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto waited = steady_clock::now() - start;
        if (waited < after)
            return testing::AssertionFailure() << "the wait for " << after.count()
                                               << " ms ended at " << Micros(waited) << " us";
    }
    if (steady_clock::now() - start >= seconds(2))
        return testing::AssertionFailure() << "the waits took 2 s or more";
    if (wake.onGlib() != useGlib)
        return testing::AssertionFailure() << "on glib: " << wake.onGlib();
    if (polls != 2)
        return testing::AssertionFailure() << "two waits took " << polls << " turns";

    polls = 0;
    QEventLoop loop;
    QTimer::singleShot(milliseconds(100), &loop, &QEventLoop::quit);
    loop.exec();
    if (polls >= 5)
        return testing::AssertionFailure() << "the loop turned " << polls << " times in 100 ms";
    return testing::AssertionSuccess();
}

} // namespace

// A frame's wait is one sleep that ends at its moment; nothing of the wake is left over to
// cost the next wait a turn, or to keep the loop busy once nobody waits.
TEST_P(FrameWakeTest, EachWaitSleepsOnceUntilItsMoment)
{
    EXPECT_TRUE(InThreeTries([] { return WaitsSleepOnceUntilTheirMoment(GetParam()); }));
}

INSTANTIATE_TEST_SUITE_P(Watchers, FrameWakeTest, testing::Bool(), WatcherName);

TEST_P(FrameWakeTest, QuietWaitsNeedGlib)
{
    FrameWake wake(GetParam());
    const auto waitOf30Ms = [&]() -> testing::AssertionResult {
        const auto start = steady_clock::now();
        const auto result = wake.waitQuietly(start + milliseconds(30));
        const auto took = steady_clock::now() - start;
        const bool right =
            GetParam() ? result == FrameWake::QuietWait::Elapsed && took >= milliseconds(30)
                       : result == FrameWake::QuietWait::Unavailable && took < milliseconds(30);
        if (right)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the wait of 30 ms: " << NameOf(result) << " after " << Micros(took) << " us";
    };
    EXPECT_TRUE(InThreeTries(waitOf30Ms));
}

namespace {

// What comes while a quiet wait of two seconds is under way.
enum class Comes { Nothing, QtTimer, PostFromThread, PostedBefore };

struct QuietCase
{
    const char *name;
    Comes comes;
};

void PrintTo(const QuietCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string QuietName(const testing::TestParamInfo<QuietCase> &param)
{
    return param.param.name;
}

class QuietWaitTest : public CountingPolls, public testing::WithParamInterface<QuietCase>
{
};

// One try of the test below.
testing::AssertionResult QuietWaitEndsWhenTheLoopHasWork(Comes comes)
{
    FrameWake wake;
    bool handled = false;
    auto handle = [&] { handled = true; };
    std::thread poster;
    polls = 0;
    const auto start = steady_clock::now();
    const auto moment = comes == Comes::Nothing ? milliseconds(60) : seconds(2);
    if (comes == Comes::QtTimer)
        QTimer::singleShot(milliseconds(40), QCoreApplication::instance(), handle);
    if (comes == Comes::PostedBefore)
        QMetaObject::invokeMethod(QCoreApplication::instance(), handle, Qt::QueuedConnection);
    if (comes == Comes::PostFromThread) {
        poster = std::thread([&] {
            std::this_thread::sleep_for(milliseconds(40));
            QMetaObject::invokeMethod(QCoreApplication::instance(), handle, Qt::QueuedConnection);
        });
    }
    const auto result = wake.waitQuietly(start + moment);
    const auto took = steady_clock::now() - start;
    if (poster.joinable())
        poster.join();
    // What it left for the loop is still there.
    const int pollsWhileWaiting = polls;
    const auto turning = steady_clock::now();
    while (comes != Comes::Nothing && !handled && steady_clock::now() - turning < seconds(1))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    bool right = false;
    switch (comes) {
    case Comes::Nothing:
        right = result == FrameWake::QuietWait::Elapsed && took >= moment;
        break;
    case Comes::PostedBefore:
        right = result != FrameWake::QuietWait::Elapsed && took < milliseconds(500);
        break;
    case Comes::QtTimer:
    case Comes::PostFromThread:
        right = result == FrameWake::QuietWait::LoopDue && took >= milliseconds(35) &&
                took < seconds(1);
        break;
    }
    if (pollsWhileWaiting != 0)
        return testing::AssertionFailure() << "the wait turned glib's loop";
    if (!right)
        return testing::AssertionFailure() << NameOf(result) << " after " << Micros(took) << " us";
    if (handled != (comes != Comes::Nothing))
        return testing::AssertionFailure()
               << "what came was " << (handled ? "" : "not ") << "handled";
    return testing::AssertionSuccess();
}

} // namespace

// A quiet wait runs nothing of the loop, so it must end as soon as the loop has work:
// input from Qt's X thread, a posted event, or a Qt timer started by the program's own
// code since the loop last turned, which no fd announces.
TEST_P(QuietWaitTest, EndsAsSoonAsTheLoopHasWork)
{
    EXPECT_TRUE(InThreeTries([] { return QuietWaitEndsWhenTheLoopHasWork(GetParam().comes); }));
}

INSTANTIATE_TEST_SUITE_P(Comings, QuietWaitTest,
                         testing::Values(QuietCase{"Nothing", Comes::Nothing},
                                         QuietCase{"QtTimer", Comes::QtTimer},
                                         QuietCase{"PostFromThread", Comes::PostFromThread},
                                         QuietCase{"PostedBefore", Comes::PostedBefore}),
                         QuietName);
