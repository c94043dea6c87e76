#include "platform/FrameWake.h"
#include "TestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <glib.h>
#include <gtest/gtest.h>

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

class FrameWakeTest : public testing::TestWithParam<bool>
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

std::string WatcherName(const testing::TestParamInfo<bool> &param)
{
    return param.param ? "Glib" : "Notifier";
}

} // namespace

// A frame's wait is one sleep that ends at its moment; nothing of the wake is left over to
// cost the next wait a turn, or to keep the loop busy once nobody waits.
TEST_P(FrameWakeTest, EachWaitSleepsOnceUntilItsMoment)
{
    FrameWake wake(GetParam());
    const auto start = steady_clock::now();
    // The first wait also takes the turn that adding the watch to the loop costs.
    ASSERT_TRUE(wake.arm(start + milliseconds(10)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    polls = 0;
    for (const auto after : {milliseconds(30), milliseconds(50)}) {
        ASSERT_TRUE(wake.arm(start + after));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_GE(steady_clock::now() - start, after);
    }
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    EXPECT_EQ(wake.onGlib(), GetParam());
    EXPECT_EQ(polls, 2);

    polls = 0;
    QEventLoop loop;
    QTimer::singleShot(milliseconds(100), &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_LT(polls, 5) << "the loop turned " << polls << " times in 100 ms";
}

INSTANTIATE_TEST_SUITE_P(Watchers, FrameWakeTest, testing::Bool(), WatcherName);
