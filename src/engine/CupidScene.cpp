/*
 * Plays one scene: a heart flies, a cupid takes a spot beside it, and an arrow goes from the cupid
 * to the heart. The order matters, since the cupid's spot is worked out from the heart's position
 * in EngineState and the arrow's path from both positions.
 */
#include "core/SharedState.h"
#include "engine/EngineState.h"
#include "engine/MoveActor.h"
#include "engine/Scenes.h"
#include "platform/base/Numbers.h"
#include "platform/base/Random.h"
#include "platform/loop/FramePacer.h"

namespace amorella {

void CupidScene()
{
    EngineState &e = Engine();
    const ActorTableType &table = e.ActorTable;
    const int16_t width = Shared().ScreenWidth, height = Shared().ScreenHeight;
    const int cupidWidth = table[AIMING_CUPID].width, cupidHeight = table[AIMING_CUPID].height;

    FlyHeart();

    // The cupid's spot beside the heart, a little higher, touching it at most.
    if (e.HeartX > width - table[ARROW].width)
        e.ShooterX = static_cast<int16_t>(e.HeartX + table[HEART].width);
    else
        e.ShooterX = ScaledRound(LogicalScreenWidth() * static_cast<double>(Rnd()));
    e.ShooterY = static_cast<int16_t>(e.HeartY - Scaled(50));
    // With the heart at 300 and a cupid 80 wide, a pick of 250 would overlap, so it moves to 220.
    if (e.ShooterX < e.HeartX && e.ShooterX > e.HeartX - cupidWidth)
        e.ShooterX = static_cast<int16_t>(e.HeartX - cupidWidth);
    else if (e.ShooterX > e.HeartX && e.ShooterX < e.HeartX + table[HEART].width)
        e.ShooterX = static_cast<int16_t>(e.HeartX + table[HEART].width);
    const bool faceRight = e.ShooterX < e.HeartX;

    // Each test wants a cupid's width or height of screen on the side the candidate travels
    // towards, measured from HeartX or HeartY.
    const int16_t edge = ShooterEdge(PickEdge(), [&](int16_t candidate) {
        switch (candidate) {
        case FROM_RIGHT:
            return e.HeartX >= cupidWidth;
        case FROM_LEFT:
            return e.HeartX <= width - cupidWidth;
        case FROM_BOTTOM:
            return e.HeartY >= cupidHeight;
        default:
            return e.HeartY <= height - cupidHeight;
        }
    });
    FlyShooter(AIMING_CUPID, edge, faceRight);
    Yield();

    // The arrow flies from the bow into the heart; its values are not written back.
    int16_t arrowEdge, stopX, stopY = static_cast<int16_t>(e.ShooterY + Scaled(94)), fromX;
    // While ShooterY is 50 logical pixels above HeartY, the arrow starts about 30 below HeartY and
    // stops about 44 below it.
    const int16_t fromY = static_cast<int16_t>(e.ShooterY + Scaled(80));
    if (e.ShooterX > e.HeartX) {
        // A heart 120 pixels wide at scale 2 gives 120 / 2 / 2 - 10 = 20 logical pixels right of
        // HeartX.
        arrowEdge = FROM_RIGHT;
        // Half the heart's logical width, so the tip sits where it does at scale 1.
        stopX = static_cast<int16_t>(e.HeartX + Scaled(table[HEART].width / e.Scale / 2 - 10));
        fromX = e.ShooterX;
    } else {
        arrowEdge = FROM_LEFT;
        stopX = static_cast<int16_t>(e.HeartX - Scaled(20));
        fromX = static_cast<int16_t>(e.ShooterX + cupidWidth);
    }
    MoveActor(ARROW, 1, arrowEdge, stopX, stopY, fromX, fromY, faceRight);
    Yield();
}

} // namespace amorella
