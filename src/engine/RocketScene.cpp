/*
 * Plays one round: the heart flies in, the villain takes a spot worked out from where the heart
 * stopped, and the rocket flies from the one to the other. Each flight ends before the next is
 * planned, because MoveActor may change the stopping point it is given and the next step reads the
 * changed values.
 */
#include "core/SharedState.h"
#include "engine/EngineState.h"
#include "engine/MoveActor.h"
#include "engine/Scenes.h"
#include "platform/base/Numbers.h"
#include "platform/base/Random.h"
#include "platform/loop/FramePacer.h"

namespace amorella {

void RocketScene()
{
    EngineState &e = Engine();
    const ActorTableType &table = e.ActorTable;
    const int16_t width = Shared().ScreenWidth, height = Shared().ScreenHeight;

    FlyHeart();
    Yield();

    // The villain's spot beside the heart, with room for the rocket.
    if (e.HeartX > width - table[EXPLOSION].width)
        e.ShooterX = static_cast<int16_t>(e.HeartX + table[HEART].width);
    else
        e.ShooterX = ScaledRound(LogicalScreenWidth() * static_cast<double>(Rnd()));
    e.ShooterY = static_cast<int16_t>(e.HeartY - Scaled(20));
    const int rocketRoom = table[AIMING_CUPID].width + table[ROCKET].width - Scaled(10);
    // Moves the villain away from the heart where the rocket would not fit between them. With a
    // rocketRoom of 150 and a rocket 60 wide, a villain at 300 and a heart at 400 overlap, so the
    // villain goes to 240.
    if (e.ShooterX < e.HeartX && e.HeartX < e.ShooterX + rocketRoom)
        e.ShooterX = static_cast<int16_t>(e.ShooterX - table[ROCKET].width);
    else if (e.ShooterX > e.HeartX && e.ShooterX < e.HeartX + table[ROCKET].width)
        e.ShooterX = static_cast<int16_t>(e.ShooterX + table[ROCKET].width);
    const bool faceRight = e.ShooterX < e.HeartX;

    const int explosionWidth = table[EXPLOSION].width, explosionHeight = table[EXPLOSION].height;
    // Accepts an edge only if an explosion's length remains between the spot and the far side: on
    // a width of 1000 with an explosion 200 wide, a flight from the left needs ShooterX of 800 or
    // less.
    const int16_t edge = ShooterEdge(PickEdge(), [&](int16_t candidate) {
        switch (candidate) {
        case FROM_RIGHT:
            return e.ShooterX >= explosionWidth;
        case FROM_LEFT:
            return e.ShooterX <= width - explosionWidth;
        case FROM_BOTTOM:
            return e.ShooterY >= explosionHeight;
        default:
            return e.ShooterY <= height - explosionHeight;
        }
    });
    FlyShooter(VILLAIN, edge, faceRight);
    Yield();

    // The rocket flies from the launcher into the heart; its values are not written back.
    const int16_t row = static_cast<int16_t>(e.HeartY + Scaled(25));
    int16_t rocketEdge, stopX, stopY = row, fromX;
    bool rocketRight;
    if (e.ShooterX > e.HeartX) {
        rocketEdge = FROM_RIGHT;
        stopX = static_cast<int16_t>(e.HeartX + Scaled(20));
        fromX = static_cast<int16_t>(e.ShooterX - Scaled(60));
        rocketRight = false;
    } else {
        rocketEdge = FROM_LEFT;
        stopX = static_cast<int16_t>(e.HeartX - Scaled(40));
        // The mover takes the rocket's width off a start on the left, so the picture first appears
        // at ShooterX plus the AIMING_CUPID width less 10 logical pixels.
        fromX = static_cast<int16_t>(e.ShooterX + rocketRoom);
        rocketRight = true;
    }
    MoveActor(ROCKET, 1, rocketEdge, stopX, stopY, fromX, row, rocketRight);
    Yield();
}

} // namespace amorella
