#pragma once

#include "engine/Actor.h"
#include "platform/pixels/Screen.h"
#include "platform/pixels/Surface.h"

#include <QImage>
#include <QRect>
#include <functional>
#include <vector>

namespace amorella {

// A built-in picture (or its mask) by index; a null image where the set has none.
using PictureSource = std::function<QImage(int index, bool mask)>;

// Everything the animation draws with, shared by the scenes and the mover.
struct EngineState
{
    // Device pixels to the logical pixel: the pictures are this much larger, and so is
    // every length of the scenes, so that they play as on a screen of the logical size.
    int16_t Scale = 1;
    ActorTableType ActorTable{};
    int HolderCount = 1;

    // The picture set, loaded once as the source gave it (palette indexes, for the
    // built-in set); a null image marks a missing picture. A flight's frames are made
    // from it in the holders, as 32-bit pixels.
    std::vector<QImage> picPicture;
    std::vector<QImage> picMask;
    // Frame holders shared by all flights; pair 0 exists from the start.
    std::vector<Surface> picHolder = std::vector<Surface>(1);
    std::vector<Surface> picMaskHolder = std::vector<Surface>(1);
    Surface picWorkArea;
    Surface picSaveBackground;
    // The largest picture of the set, which bounds every box a flight keeps.
    QSize largestPicture;

    Screen *hdcScreen = nullptr;
    Surface *hdcWork = nullptr;
    Surface *hdcSave = nullptr;

    int16_t HeartX = 0;
    int16_t HeartY = 0;
    int16_t ShooterX = 0;
    int16_t ShooterY = 0;

    // Told at the end of every flight with the actor left drawn (the child where there
    // is one) and its box, so tests can look at the screen between flights.
    std::function<void(int16_t actor, const QRect &box)> flightLanded;
};

EngineState &Engine();
// Back to the state of a fresh process (tests).
void ResetEngine();

// A length of the scenes, given in logical pixels, in the screen's pixels.
int16_t Scaled(int logical);
// A position drawn in logical pixels (for one inside the screen's logical size, say),
// rounded there as [v] rounds, in the screen's pixels: the scenes' random spots fall where
// they would on a screen of the logical size.
int16_t ScaledRound(double logical);
// The screen's width and height in logical pixels, for the random draws.
double LogicalScreenWidth();
double LogicalScreenHeight();

// Loads the picture set from source and sizes the save surface for a flight along x;
// the sprite holder's first use.
void LoadBitmapHolder(const PictureSource &source);

// Sizes the save surface for the strip a flight keeps: along x, the screen's width plus
// the largest picture's by that picture's height; along y, the other way round. A strip
// kept for a larger child may start before the screen's edge, so that its far end still
// lies on the surface. A flight copies its whole strip in before it reads any of it, so
// nothing is kept from one flight to the next.
void SizeSaveBackground(bool alongX);

} // namespace amorella
