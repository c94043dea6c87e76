#pragma once

#include <array>
#include <cstdint>

namespace amorella {

class Surface;

// Actor table entries; 0 stands for no actor.
enum ActorIndex : int16_t {
    HEART = 1,
    ROCKET = 2,
    STUCK_ARROW = 3,
    ARROW = 4,
    EXPLOSION = 5,
    AIMING_CUPID = 6,
    CUPID = 7,
    VILLAIN = 8,
};

// The edge an actor enters at, and so the way it travels.
enum Edge : int16_t {
    FROM_RIGHT = 1, // travels left
    FROM_LEFT = 2,  // travels right
    FROM_BOTTOM = 3,
    FROM_TOP = 4,
};

constexpr int FrameSlots = 11;
constexpr int ActorCount = 11;

struct Actor
{
    // Holders of the frame slots during the current flight.
    std::array<Surface *, FrameSlots> frameDc{};
    std::array<Surface *, FrameSlots> frameMaskDc{};
    // Picture index shown in each frame slot.
    std::array<int16_t, FrameSlots> framePicture{};
    int16_t width = 0;
    int16_t height = 0;
    // Never reset: an actor's frame cycle goes on from where its last flight left it.
    int16_t currentFrame = 0;
    int16_t lastFrame = 0;
    int16_t frameDelay = 0;
    int32_t nextFrameTick = 0;
    int16_t child = 0;
};

using ActorTableType = std::array<Actor, ActorCount>;

} // namespace amorella
