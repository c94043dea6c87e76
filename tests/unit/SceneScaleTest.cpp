/*
 * Checks how a scene's whole-number scale is chosen, first from a device pixel ratio alone, then
 * from a hosted window's size and its screen's scale.
 */
#include "platform/pixels/DisplayScale.h"
#include "shell/HostedRun.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace amorella;

TEST(SceneScaleTest, DevicePixelRatiosToScales)
{
    struct Case
    {
        double ratio;
        int scale;
    };
    // Halves round up and the result stays within 1 to 4: 2.5 gives 3, 4.5 gives 4, 0 and NaN give
    // 1.
    const Case cases[] = {
        {1.0, 1},
        {1.25, 1},
        {1.49, 1},
        {1.5, 2},
        {1.75, 2},
        {2.0, 2},
        {2.25, 2},
        {2.5, 3},
        {3.0, 3},
        {3.5, 4},
        {4.0, 4},
        {4.5, 4},
        {6.0, 4},
        {0.5, 1},
        {0.0, 1},
        {-2, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SceneScale(c.ratio), c.scale) << "ratio " << c.ratio;
}

// A manager's window plays at its screen's scale as far as it holds 640 x 480 logical
// pixels; a preview pane stays at scale 1.
TEST(SceneScaleTest, HostedWindowsTakeTheirScreensScaleWhereTheyHoldTheSmallestScene)
{
    struct Case
    {
        QSize window;
        int screen, scale;
    };
    // The smallest of screen scale, width / 640 and height / 480 wins, rounded down but at least
    // 1: 1920 x 1080 at 3 allows 3 and 2.25, so 2.
    const Case cases[] = {
        {{3840, 2160}, 2, 2}, {{3840, 2160}, 1, 1}, {{3840, 2160}, 4, 4}, {{1920, 1080}, 2, 2},
        {{1920, 1080}, 3, 2}, {{1280, 960}, 2, 2},  {{1279, 960}, 2, 1},  {{1280, 959}, 2, 1},
        {{320, 240}, 2, 1},   {{640, 480}, 2, 1},   {{}, 2, 1},           {{2560, 1440}, 4, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SceneScaleFor(c.window, c.screen), c.scale)
            << c.window.width() << "x" << c.window.height() << " at " << c.screen;
}
