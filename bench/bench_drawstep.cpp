// The masked drawing step against a plain copy of the same bytes, for the largest case:
// the explosion's 260 x 260 box with a 100-pixel step, 360 x 260 pixels to the screen.
#include "core/SharedState.h"
#include "engine/ActorTable.h"
#include "engine/DrawStep.h"
#include "engine/EngineState.h"
#include "engine/Frames.h"
#include "engine/PictureSet.h"
#include "platform/pixels/Blit.h"
#include "platform/pixels/ScreenSurface.h"

#include <benchmark/benchmark.h>
#include <cstring>

using namespace amorella;

namespace {

constexpr int Step = 100;

struct Stage
{
    ScreenSurface screen{1920, 1080};
    Stage()
    {
        Shared().ScreenWidth = 1920;
        Shared().ScreenHeight = 1080;
        LoadBitmapHolder(
            [](int i, bool mask) { return mask ? LoadStoredMask(i) : LoadStoredPicture(i); });
        InitActors();
        EngineState &e = Engine();
        e.hdcScreen = &screen;
        e.hdcWork = &e.picWorkArea;
        e.hdcSave = &e.picSaveBackground;
        CreateHolders();
        LoadFrames(EXPLOSION, false);
    }
};

Stage &TheStage()
{
    static Stage stage;
    return stage;
}

} // namespace

static void MaskedDrawStep(benchmark::State &state)
{
    TheStage();
    const int w = 260 + Step, h = 260;
    for (auto _ : state)
        DrawStep(EXPLOSION, 800, 400, w, h, 0, 0, Step, 0);
    state.SetBytesProcessed(state.iterations() * w * h * 4);
}
BENCHMARK(MaskedDrawStep);

static void PlainCopyOfTheSameBytes(benchmark::State &state)
{
    Stage &stage = TheStage();
    const int w = 260 + Step, h = 260;
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            std::memcpy(stage.screen.scanLine(400 + y) + 800,
                        Engine().picSaveBackground.scanLine(y), static_cast<size_t>(w) * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * w * h * 4);
}
BENCHMARK(PlainCopyOfTheSameBytes);

// A frame's first step after it was mirrored, as at the start of a flight facing right:
// the step also finds the frame's covered and clear runs again.
static void FirstStepOfAMirroredFrame(benchmark::State &state)
{
    TheStage();
    const int w = 260 + Step, h = 260;
    for (auto _ : state) {
        state.PauseTiming();
        MirrorFrame(0, Engine().ActorTable[EXPLOSION].framePicture[0]);
        state.ResumeTiming();
        DrawStep(EXPLOSION, 800, 400, w, h, 0, 0, Step, 0, 0);
    }
    state.SetBytesProcessed(state.iterations() * w * h * 4);
}
BENCHMARK(FirstStepOfAMirroredFrame);

// What a run's start pays for the picture set at a scale (1 to 4): every picture and mask
// read from the embedded files. Last, as they load the set anew.
static void LoadPictureSet(benchmark::State &state)
{
    const int scale = int(state.range(0));
    for (auto _ : state)
        LoadBitmapHolder([scale](int i, bool mask) {
            return mask ? LoadStoredMask(i, scale) : LoadStoredPicture(i, scale);
        });
}
BENCHMARK(LoadPictureSet)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// What a rocket's arrival pays at a scale: the explosion's five frames made in the
// holders, facing right.
static void LoadExplosionFacingRight(benchmark::State &state)
{
    TheStage();
    const int scale = int(state.range(0));
    LoadBitmapHolder([scale](int i, bool mask) {
        return mask ? LoadStoredMask(i, scale) : LoadStoredPicture(i, scale);
    });
    InitActors();
    for (auto _ : state)
        LoadFrames(EXPLOSION, true);
}
BENCHMARK(LoadExplosionFacingRight)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
