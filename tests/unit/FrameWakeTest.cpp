#include "platform/loop/FrameWake.h"
#include "TestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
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
            return testing::AssertionFailure()
                   << "the wait for " << after.count() << " ms ended at "
                   << duration_cast<microseconds>(waited).count() << " us";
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
    // Anything else the loop gets meanwhile (an X event on a busy machine) ends a wait
    // early too, so a try may be spoilt; a fault of the wake spoils every try.
    testing::AssertionResult result = testing::AssertionFailure();
    for (int attempt = 0; attempt < 3 && !result; ++attempt)
        result = WaitsSleepOnceUntilTheirMoment(GetParam());
    EXPECT_TRUE(result);
}

INSTANTIATE_TEST_SUITE_P(Watchers, FrameWakeTest, testing::Bool(), WatcherName);

TEST_P(FrameWakeTest, QuietWaitsNeedGlib)
{
    FrameWake wake(GetParam());
    const auto start = steady_clock::now();
    const auto result = wake.waitQuietly(start + milliseconds(30));
    if (GetParam()) {
        EXPECT_EQ(result, FrameWake::QuietWait::Elapsed);
        EXPECT_GE(steady_clock::now() - start, milliseconds(30));
    } else {
        EXPECT_EQ(result, FrameWake::QuietWait::Unavailable);
        EXPECT_LT(steady_clock::now() - start, milliseconds(30));
    }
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

} // namespace

// A quiet wait runs nothing of the loop, so it must end as soon as the loop has work:
// input from Qt's X thread, a posted event, or a Qt timer started by the program's own
// code since the loop last turned, which no fd announces.
TEST_P(QuietWaitTest, EndsAsSoonAsTheLoopHasWork)
{
    const Comes comes = GetParam().comes;
    FrameWake wake;
    bool handled = false;
    auto handle = [&] { handled = true; };
    std::thread poster;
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
    EXPECT_EQ(polls, 0) << "the wait turned glib's loop";

    switch (comes) {
    case Comes::Nothing:
        EXPECT_EQ(result, FrameWake::QuietWait::Elapsed);
        EXPECT_GE(took, moment);
        break;
    case Comes::PostedBefore:
        EXPECT_NE(result, FrameWake::QuietWait::Elapsed);
        EXPECT_LT(took, milliseconds(500));
        break;
    case Comes::QtTimer:
    case Comes::PostFromThread:
        EXPECT_EQ(result, FrameWake::QuietWait::LoopDue);
        EXPECT_GE(took, milliseconds(35));
        EXPECT_LT(took, seconds(1));
        break;
    }
    // What it left for the loop is still there.
    const auto turning = steady_clock::now();
    while (comes != Comes::Nothing && !handled && steady_clock::now() - turning < seconds(1))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(handled, comes != Comes::Nothing);
}

INSTANTIATE_TEST_SUITE_P(Comings, QuietWaitTest,
                         testing::Values(QuietCase{"Nothing", Comes::Nothing},
                                         QuietCase{"QtTimer", Comes::QtTimer},
                                         QuietCase{"PostFromThread", Comes::PostFromThread},
                                         QuietCase{"PostedBefore", Comes::PostedBefore}),
                         QuietName);
