// Cost of the program's yield when nothing is pending, in the bursts the program uses
// (the runs of idle yields after a frame), and of presenting a written frame.
#include "platform/FramePacer.h"
#include "platform/ScreenSurface.h"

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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
