#include "platform/loop/FramePacer.h"
#include "TestApplication.h"
#include "platform/pixels/ScreenSurface.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace amorella;
using namespace std::chrono;

namespace {

class FramePacerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        FramePacer::reset();
        FramePacer::instance().setPresenter([this](const QRect &area) {
            presented.push_back(area);
            times.push_back(steady_clock::now());
        });
    }
    void TearDown() override { FramePacer::reset(); }

    std::vector<QRect> presented;
    std::vector<steady_clock::time_point> times;
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

TEST_F(FramePacerTest, WritesArePresentedOnceAtTheNextYield)
{
    ScreenSurface screen(100, 80);
    Yield(); // the new surface counts as written
    presented.clear();
    screen.setPixel(5, 5, 0xff123456);
    screen.setPixel(40, 30, 0xff123456);
    EXPECT_TRUE(FramePacer::instance().presentPending());
    Yield();
    Yield();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0], QRect(QPoint(5, 5), QPoint(40, 30)));
    EXPECT_FALSE(FramePacer::instance().presentPending());
}

TEST_F(FramePacerTest, PresentsWaitForTheFrameInterval)
{
    const auto interval = milliseconds(40);
    FramePacer::instance().setFrameInterval(interval);
    ScreenSurface screen(10, 10);
    for (int frame = 0; frame < 4; ++frame) {
        screen.setPixel(frame, 0, 0xffffffff);
        for (int i = 0; i < 101; ++i)
            Yield();
    }
    ASSERT_EQ(times.size(), 4u);
    // Frames keep to the display's cadence: a busy machine can only make one later,
    // never sooner than its slot.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[0], static_cast<int>(i) * interval - milliseconds(1))
            << "frame " << i;
}

TEST_F(FramePacerTest, IdleYieldsRestInsteadOfSpinning)
{
    const auto start = steady_clock::now();
    const double cpuStart = CpuSeconds();
    while (steady_clock::now() - start < milliseconds(400))
        Yield();
    const double wall = duration<double>(steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    EXPECT_LT(cpu, wall * 0.25) << "cpu " << cpu << " s in " << wall << " s";
    EXPECT_TRUE(presented.empty());
}

TEST_F(FramePacerTest, ShortBurstsDoNotRest)
{
    // The program's fixed bursts of yields must not each wait for a frame.
    const auto start = steady_clock::now();
    for (int i = 0; i < 300; ++i)
        Yield();
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
}

TEST_F(FramePacerTest, StepsOffTheScreenKeepThePace)
{
    const auto interval = milliseconds(40);
    FramePacer::instance().setFrameInterval(interval);
    ScreenSurface screen(10, 10);
    Yield(); // the first frame goes at once
    const auto start = steady_clock::now();
    for (int step = 0; step < 3; ++step) {
        screen.written(QRect()); // a drawing step that touched no pixel
        for (int i = 0; i < 101; ++i)
            Yield();
    }
    EXPECT_GE(steady_clock::now() - start, 2 * interval - milliseconds(2));
    EXPECT_TRUE(presented.empty());
}

TEST_F(FramePacerTest, AnEventEndsTheRestAtOnce)
{
    // Input must not wait for the next frame: a key ends the saver.
    FramePacer::instance().setFrameInterval(seconds(20));
    std::atomic<bool> handled{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(milliseconds(50));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    });
    const auto start = steady_clock::now();
    while (!handled && steady_clock::now() - start < seconds(10))
        Yield();
    poster.join();
    EXPECT_TRUE(handled);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
}

TEST_F(FramePacerTest, QtTimersStartedBetweenYieldsFireWhileTheyRest)
{
    // Nothing announces such a timer to the rest: the wait must ask the loop each time.
    FramePacer::instance().setFrameInterval(seconds(1));
    ScreenSurface screen(10, 10);
    Yield(); // the first frame goes at once; the next is a second away
    bool fired = false;
    QTimer::singleShot(milliseconds(50), QCoreApplication::instance(), [&] { fired = true; });
    const auto start = steady_clock::now();
    while (!fired && steady_clock::now() - start < seconds(3))
        Yield();
    EXPECT_TRUE(fired);
    EXPECT_GE(steady_clock::now() - start, milliseconds(45));
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
}

TEST_F(FramePacerTest, NothingWakesTheProgramOnceTheYieldsStop)
{
    FramePacer::instance().setFrameInterval(milliseconds(5));
    ScreenSurface screen(10, 10);
    screen.setPixel(1, 1, 0xffffffff);
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < milliseconds(50))
        Yield(); // presents, then rests at the frame boundaries
    // Left to the event loop with nothing due, the program sleeps through: a timer kept
    // running would wake it every 5 ms.
    int sleeps = 0;
    const auto counting =
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
    QEventLoop loop;
    QTimer::singleShot(milliseconds(200), &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    EXPECT_LT(sleeps, 8) << "woken " << sleeps << " times in 200 ms";
    EXPECT_GE(sleeps, 1);
    EXPECT_EQ(presented.size(), 1u);
}

namespace {

struct BusyFrames
{
    const char *name;
    milliseconds presentTakes; // against a 2 ms frame
};

void PrintTo(const BusyFrames &frames, std::ostream *out)
{
    *out << frames.name;
}

std::string BusyName(const testing::TestParamInfo<BusyFrames> &param)
{
    return param.param.name;
}

} // namespace

class FramePacerBusyTest : public testing::TestWithParam<BusyFrames>
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        FramePacer::reset();
    }
    void TearDown() override { FramePacer::reset(); }
};

// Every yield presents, so no idle burst looks at the events: frames on time see them in
// their wait, late ones (no wait at all) must look themselves.
TEST_P(FramePacerBusyTest, EventsComingDuringAFrameAreHandledByTheNextFew)
{
    FramePacer::instance().setFrameInterval(milliseconds(2));
    int frames = 0, handledAt = -1;
    FramePacer::instance().setPresenter([&](const QRect &) {
        if (++frames == 3)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { handledAt = frames; }, Qt::QueuedConnection);
        std::this_thread::sleep_for(GetParam().presentTakes);
    });
    ScreenSurface screen(10, 10);
    for (int i = 0; i < 10; ++i) {
        screen.setPixel(i, 0, 0xffffffff);
        Yield();
    }
    EXPECT_GE(handledAt, 3);
    EXPECT_LE(handledAt, 4) << "handled at frame " << handledAt;
}

INSTANTIATE_TEST_SUITE_P(Frames, FramePacerBusyTest,
                         testing::Values(BusyFrames{"OnTime", milliseconds(0)},
                                         BusyFrames{"Late", milliseconds(3)}),
                         BusyName);
