// Cost of the program's yield when nothing is pending, in the bursts the program uses
// (the runs of idle yields after a frame), and of pacing: the processor time of a frame's
// yields and of a wait on the clock, beyond the sleep itself (compare CPU with Time).
#include "platform/loop/FramePacer.h"
#include "platform/pixels/ScreenSurface.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace amorella;

static void IdleYieldInBurst(benchmark::State &state)
{
    FramePacer::reset();
    int inBurst = 0;
    for (auto _ : state) {
        if (++inBurst == 100) {
            // Start a new burst as a drawing step does, outside the timing.
            state.PauseTiming();
            FramePacer::reset();
            inBurst = 0;
            state.ResumeTiming();
        }
        Yield();
    }
    FramePacer::reset();
}
BENCHMARK(IdleYieldInBurst);

// One drawing step as the engine makes it: a write, then 101 yields, at a 1 ms frame.
static void PacedFrame(benchmark::State &state)
{
    FramePacer::reset();
    FramePacer::instance().setFrameInterval(std::chrono::milliseconds(1));
    for (auto _ : state) {
        FramePacer::instance().screenWritten(QRect(0, 0, 1, 1));
        for (int i = 0; i < 101; ++i)
            Yield();
    }
    FramePacer::reset();
}
BENCHMARK(PacedFrame)->Unit(benchmark::kMicrosecond);

// Yields with nothing drawn until 20 ms have passed, as a scene waiting for its next
// picture does, at 60 frames a second.
static void ClockWait(benchmark::State &state)
{
    FramePacer::reset();
    for (auto _ : state) {
        const auto until = FramePacer::Clock::now() + std::chrono::milliseconds(20);
        while (FramePacer::Clock::now() < until)
            Yield();
    }
    FramePacer::reset();
}
BENCHMARK(ClockWait)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
