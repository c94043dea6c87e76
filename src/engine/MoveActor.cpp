#include "engine/MoveActor.h"

#include "core/SharedState.h"
#include "engine/DrawStep.h"
#include "engine/EngineState.h"
#include "engine/Frames.h"
#include "platform/base/Numbers.h"
#include "platform/base/Random.h"
#include "platform/base/TickCount.h"
#include "platform/loop/FramePacer.h"
#include "platform/pixels/Blit.h"

namespace amorella {

namespace {

int32_t Tick()
{
    return static_cast<int32_t>(GetTickCount());
}

// Whether the tick counter has reached a due time; safe across the counter's wrap.
bool Reached(int32_t due)
{
    // The unsigned subtraction wraps without overflow, and the sign of the result says which time
    // is later. This holds while the two are less than 2^31 ms, about 24 days, apart.
    return static_cast<int32_t>(static_cast<uint32_t>(Tick()) - static_cast<uint32_t>(due)) >= 0;
}

int16_t I16(int v)
{
    return static_cast<int16_t>(v);
}

} // namespace

void AdvanceFrame(int16_t index)
{
    Actor &actor = Engine().ActorTable[index];
    if (Reached(actor.nextFrameTick)) {
        // With lastFrame 3 the frames run 0, 1, 2, 3 and back to 0.
        actor.currentFrame = I16((actor.currentFrame + 1) % (actor.lastFrame + 1));
        // Counting from the old due time, not from now, keeps the average pace: after a slow step
        // the following calls catch up, one frame per call.
        actor.nextFrameTick += actor.frameDelay;
    }
    for (int i = 0; i < 100; ++i)
        Yield();
}

void PlayChild(int16_t index, bool faceRight, int16_t &stopX, int16_t &stopY)
{
    EngineState &engine = Engine();
    const Actor &actor = engine.ActorTable[index];
    const int16_t childIndex = actor.child;
    Actor &child = engine.ActorTable[childIndex];

    // Centre on the actor's box; an odd half-difference rounds one pixel further out. In
    // logical pixels, as the offset of the box the flight kept for the child.
    const int scale = engine.Scale;
    auto centre = [scale](int16_t &stop, int own, int childSize) {
        if (own == childSize)
            return;
        const int d = (own - childSize) / scale / 2;
        if ((d / 2) * 2 != d)
            stop = I16(stop - scale);
        stop = I16(stop + d * scale);
    };
    centre(stopX, actor.width, child.width);
    centre(stopY, actor.height, child.height);

    // Each frame is shown once, in turn: they take one holder pair by turns, made just
    // before it is shown, rather than one each (the explosion's five are the largest
    // pictures). A frame that cannot be loaded shows the one before it again.
    child.nextFrameTick = Tick() + child.frameDelay;
    for (int k = 0; k <= child.lastFrame; ++k) {
        if (!LoadFrame(childIndex, k, faceRight, 0) && k > 0) {
            child.frameDc[k] = child.frameDc[k - 1];
            child.frameMaskDc[k] = child.frameMaskDc[k - 1];
        }
        DrawStep(childIndex, stopX, stopY, child.width, child.height, 0, 0, 0, 0, k);
        while (!Reached(child.nextFrameTick))
            Yield();
        child.nextFrameTick += child.frameDelay;
    }
}

void MoveActor(const int16_t &index, int16_t step, int16_t &edge, int16_t &stopX, int16_t &stopY,
               const int16_t &startX, const int16_t &startY, bool faceRight)
{
    EngineState &engine = Engine();
    // The flight writes the save strip, which the last step may still need.
    SettleWork();
    Actor &actor = engine.ActorTable[index];
    const int screenWidth = Shared().ScreenWidth, screenHeight = Shared().ScreenHeight;
    const int16_t s = I16(step * Shared().Speed * engine.Scale);
    if (edge == 0)
        edge = I16(1 + Int(4.0 * static_cast<double>(Rnd())));

    const int width = actor.width, height = actor.height;
    int bw = width, bh = height, ox = 0, oy = 0;
    actor.nextFrameTick = Tick() + actor.frameDelay;
    if (actor.child != 0) {
        // The offset of the child's box, worked out in logical pixels.
        const Actor &child = engine.ActorTable[actor.child];
        const double scale = engine.Scale;
        if (child.width > width) {
            ox = Scaled(RoundToInt16(-0.5 + (width - child.width) / scale / 2.0));
            bw = child.width;
        }
        if (child.height > height) {
            oy = Scaled(RoundToInt16(-0.5 + (height - child.height) / scale / 2.0));
            bh = child.height;
        }
    }
    LoadFrames(index, faceRight, true);

    if (engine.hdcSave == &engine.picSaveBackground)
        SizeSaveBackground(edge == FROM_LEFT || edge == FROM_RIGHT);
    Screen &screen = *engine.hdcScreen;
    Surface &save = *engine.hdcSave;
    auto drawAt = [&](int wx, int wy, int ww, int wh, int sx, int sy, int dx, int dy) {
        DrawStep(index, wx, wy, ww, wh, sx, sy, dx, dy);
        Yield();
        AdvanceFrame(index);
    };
    // Counted loops over f, which holds whole numbers only; when the loop ends f is one
    // step past the end, and a last step lands exactly on the stop when the loop fell short.
    auto flyUp = [s](float f, int stop, auto &&stepAt) {
        for (; f <= stop; f += s) // NOLINT(clang-analyzer-security.FloatLoopCounter): see above
            stepAt(f);
        if (f < stop + s)
            stepAt(static_cast<float>(stop));
    };
    auto flyDown = [s](float f, int stop, auto &&stepAt) {
        for (; f >= stop; f -= s) // NOLINT(clang-analyzer-security.FloatLoopCounter): see above
            stepAt(f);
        if (f > stop - s)
            stepAt(static_cast<float>(stop));
    };

    switch (edge) {
    case FROM_LEFT:
        if (stopX > screenWidth - bw)
            stopX = I16(screenWidth - bw);
        screen.read(save, 0, 0, stopX + bw, bh, ox, stopY + oy);
        flyUp(static_cast<float>(startX - width), stopX, [&](float f) {
            drawAt(RoundToInt16(f - s), stopY, width + s, height, RoundToInt16(f - s - ox), -oy, s,
                   0);
        });
        SettleWork();
        BitBlt(save, 0, 0, bw, bh, save, stopX, 0, SRCCOPY);
        break;
    case FROM_RIGHT:
        if (stopX < 0)
            stopX = 0;
        screen.read(save, 0, 0, screenWidth - stopX + bw, bh, stopX + ox, stopY + oy);
        flyDown(startX, stopX, [&](float f) {
            drawAt(RoundToInt16(f), stopY, width + s, height, RoundToInt16(f - stopX - ox), -oy, 0,
                   0);
        });
        break;
    case FROM_TOP:
        if (stopY > screenHeight - bh)
            stopY = I16(screenHeight - bh);
        screen.read(save, 0, 0, bw, stopY + bh, stopX + ox, oy);
        flyUp(static_cast<float>(startY - height), stopY, [&](float f) {
            drawAt(stopX, RoundToInt16(f - s), width, height + s, -ox, RoundToInt16(f - s - oy), 0,
                   s);
        });
        SettleWork();
        BitBlt(save, 0, 0, bw, bh, save, 0, stopY, SRCCOPY);
        break;
    case FROM_BOTTOM:
        if (stopY < 0)
            stopY = 0;
        screen.read(save, 0, 0, bw, screenHeight - stopY + bh, stopX + ox, stopY + oy);
        flyDown(startY, stopY, [&](float f) {
            drawAt(stopX, RoundToInt16(f), width, height + s, -ox, RoundToInt16(f - stopY - oy), 0,
                   0);
        });
        break;
    default:
        break; // an unknown edge flies nowhere
    }

    if (actor.child != 0)
        PlayChild(index, faceRight, stopX, stopY);
    if (engine.flightLanded) {
        const int16_t shown = actor.child != 0 ? actor.child : index;
        const Actor &landed = engine.ActorTable[shown];
        engine.flightLanded(shown, QRect(stopX, stopY, landed.width, landed.height));
    }
}

} // namespace amorella
