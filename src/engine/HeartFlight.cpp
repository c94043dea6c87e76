/*
 * Chooses the edge and stopping point of a flight and hands both to MoveActor. FlyHeart draws its
 * point at random and leaves it in the engine state; RocketScene derives ShooterX and ShooterY
 * from it, so the heart has to fly before FlyShooter is called.
 */
#include "core/SharedState.h"
#include "engine/EngineState.h"
#include "engine/MoveActor.h"
#include "engine/Scenes.h"
#include "platform/base/Numbers.h"
#include "platform/base/Random.h"

namespace amorella {

namespace {

double R()
{
    return static_cast<double>(Rnd());
}

int16_t NextEdge(int16_t edge)
{
    switch (edge) {
    case FROM_RIGHT:
        return FROM_BOTTOM;
    case FROM_BOTTOM:
        return FROM_LEFT;
    case FROM_LEFT:
        return FROM_TOP;
    default:
        return FROM_RIGHT;
    }
}

} // namespace

// A draw of 0.6 gives 1 + Int(2.4) = 3; draws from 0 up to just below 1 cover 1 to 4.
int16_t PickEdge()
{
    return static_cast<int16_t>(1 + Int(4.0 * R()));
}

// At most three edges are tested. If right, bottom and left fail in turn, top is returned without
// asking passes, so a caller can't rely on the result having passed.
int16_t ShooterEdge(int16_t first, const std::function<bool(int16_t)> &passes)
{
    int16_t edge = first;
    for (int tried = 1; tried < 4 && !passes(edge); ++tried)
        edge = NextEdge(edge);
    return edge;
}

void FlyHeart()
{
    EngineState &engine = Engine();
    const int width = Shared().ScreenWidth, height = Shared().ScreenHeight;
    const double logicalWidth = LogicalScreenWidth(), logicalHeight = LogicalScreenHeight();
    int16_t edge = PickEdge();
    int16_t startX = 0, startY = 0;
    // Far enough from the far edges that the mover never has to move the heart.
    switch (edge) {
    case FROM_RIGHT:
        // On a logical width of 1000 this stops between 200 and 1000; from the left the range is 0
        // to 800.
        engine.HeartX = ScaledRound(200 + (logicalWidth - 200) * R());
        engine.HeartY = ScaledRound(logicalHeight * R());
        startX = static_cast<int16_t>(width);
        startY = engine.HeartY;
        break;
    case FROM_LEFT:
        engine.HeartX = ScaledRound((logicalWidth - 200) * R());
        engine.HeartY = ScaledRound(logicalHeight * R());
        startX = 0;
        startY = engine.HeartY;
        break;
    case FROM_BOTTOM:
        engine.HeartX = ScaledRound(logicalWidth * R());
        engine.HeartY = ScaledRound(216 + (logicalHeight - 216) * R());
        startX = engine.HeartX;
        startY = static_cast<int16_t>(height);
        break;
    default:
        engine.HeartX = ScaledRound(logicalWidth * R());
        engine.HeartY = ScaledRound((logicalHeight - 216) * R());
        startX = engine.HeartX;
        startY = 0;
        break;
    }
    // The stopping point goes in by reference, so HeartX and HeartY hold whatever the mover made
    // of it afterwards.
    MoveActor(HEART, 1, edge, engine.HeartX, engine.HeartY, startX, startY, false);
}

void FlyShooter(int16_t actor, int16_t edge, bool faceRight)
{
    EngineState &engine = Engine();
    // The mover reads only the start along the line of flight, so this x has no effect on a flight
    // from the top or bottom.
    int16_t startX = engine.HeartX, startY = 0;
    switch (edge) {
    case FROM_RIGHT:
        startX = Shared().ScreenWidth;
        startY = engine.ShooterY;
        break;
    case FROM_LEFT:
        startX = 0;
        startY = engine.ShooterY;
        break;
    case FROM_BOTTOM:
        startY = Shared().ScreenHeight;
        break;
    default:
        break;
    }
    MoveActor(actor, 1, edge, engine.ShooterX, engine.ShooterY, startX, startY, faceRight);
}

} // namespace amorella
