/*
 * Turns Qt's display ratios into whole scene scales and finds the ratio in force at a device
 * pixel.
 */
#include "platform/pixels/DisplayScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace amorella {

int SceneScale(double devicePixelRatio)
{
    if (!(devicePixelRatio >= 1)) // also NaN
        return 1;
    // Capped before the cast, so even an infinite ratio gives LargestSceneScale.
    return int(std::min<double>(LargestSceneScale, std::floor(devicePixelRatio + 0.5)));
}

double DevicePixelRatioAt(const QPoint &devicePoint)
{
    if (!qGuiApp)
        return 1;
    const QScreen *found = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Qt keeps a screen's origin in device pixels and scales only its size.
        const QRect logical = screen->geometry();
        // A 1920 x 1080 logical screen at ratio 2 covers 3840 x 2160 device pixels from the same
        // origin.
        const QRect device(logical.topLeft(),
                           (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize());
        if (device.contains(devicePoint)) {
            found = screen;
            break;
        }
    }
    return found ? found->devicePixelRatio() : 1;
}

} // namespace amorella
