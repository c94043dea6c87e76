#pragma once

namespace amorella {

enum SystemMetric { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };

// Width (SM_CXSCREEN) or height (SM_CYSCREEN) of the whole virtual desktop in pixels,
// all monitors together; 0 without a display or for another index.
int GetSystemMetrics(int index);

// Twips per pixel on this display (15 at 96 dots per inch).
constexpr int TwipsPerPixel = 15;

} // namespace amorella
