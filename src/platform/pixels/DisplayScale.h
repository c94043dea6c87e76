#pragma once

#include <QPoint>

namespace amorella {

// The largest scale the scenes have pictures for.
inline constexpr int LargestSceneScale = 4;

// Device pixels per logical pixel as a whole number for the scenes: the ratio rounded,
// a half going up (1.5 gives 2), kept between 1 and LargestSceneScale.
int SceneScale(double devicePixelRatio);

// Qt's device pixel ratio (from Xft.dpi, QT_SCALE_FACTOR and the like) of the screen that
// holds the point, given in device pixels; the primary screen's where none holds it, 1
// without a screen.
double DevicePixelRatioAt(const QPoint &devicePoint);

} // namespace amorella
