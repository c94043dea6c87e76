#include "engine/DrawStep.h"

#include "engine/EngineState.h"
#include "platform/Blit.h"

namespace amorella {

void DrawStep(int16_t index, int wx, int wy, int ww, int wh, int sx, int sy, int dx, int dy,
              int frame)
{
    EngineState &engine = Engine();
    const Actor &actor = engine.ActorTable[index];
    if (frame < 0)
        frame = actor.currentFrame;
    Surface &work = *engine.hdcWork;
    BitBlt(work, 0, 0, ww, wh, *engine.hdcSave, sx, sy, SRCCOPY);
    if (const Surface *mask = actor.frameMaskDc[frame])
        BitBlt(work, dx, dy, actor.width, actor.height, *mask, 0, 0, SRCAND);
    if (const Surface *picture = actor.frameDc[frame])
        BitBlt(work, dx, dy, actor.width, actor.height, *picture, 0, 0, SRCINVERT);
    Surface &screen = *engine.hdcScreen;
    BitBlt(screen, wx, wy, ww, wh, work, 0, 0, SRCCOPY);
    // A step wholly off the screen still takes its frame, so an actor keeps its pace
    // while it is out of sight.
    if (!QRect(wx, wy, ww, wh).intersects(screen.rect()))
        screen.written(QRect());
}

} // namespace amorella
