#include "platform/lock/MonitorPlacement.h"

#include <gtest/gtest.h>

#include <vector>

using namespace amorella;

namespace {

// Two monitors side by side, the right one taller and primary, as xrandr lays them out.
const std::vector<QRect> kMonitors = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};

TEST(MonitorHolding, ThePointersMonitorElseThePrimaryOne)
{
    const struct
    {
        QPoint point;
        int expected;
    } cases[] = {
        {{0, 0}, 0},       {{1279, 1023}, 0}, {{1280, 0}, 1}, // the first column of the right one
        {{3199, 1079}, 1}, {{100, 1050}, 1}, // below the shorter one: on no monitor
        {{-1, -1}, 1},                       // unknown
    };
    for (const auto &[point, expected] : cases)
        EXPECT_EQ(MonitorHolding(point, kMonitors, 1), expected) << point.x() << "," << point.y();
    EXPECT_EQ(MonitorHolding({5000, 0}, kMonitors, -1), 0) << "no primary: the first";
    EXPECT_EQ(MonitorHolding({0, 0}, {}, 0), -1);
}

TEST(PlaceOnMonitor, KeepsTheDesignPlaceOnTheMonitorAndNeverSplitsAWindow)
{
    const QRect dialog(165, 225, 306, 94);
    const struct
    {
        QRect monitor;
        QRect expected;
    } cases[] = {
        {QRect(0, 0, 640, 480), QRect(165, 225, 306, 94)},
        {QRect(1280, 0, 1920, 1080), QRect(1445, 225, 306, 94)},
        {QRect(-800, 300, 800, 600), QRect(-635, 525, 306, 94)},
        // Too small for the design place: moved back onto it, not across its edge.
        {QRect(1280, 0, 400, 300), QRect(1280 + 400 - 306, 300 - 94, 306, 94)},
        // Smaller than the window: its top-left corner stays on the monitor.
        {QRect(0, 0, 200, 80), QRect(0, 0, 306, 94)},
    };
    for (const auto &[monitor, expected] : cases)
        EXPECT_EQ(PlaceOnMonitor(dialog, monitor), expected)
            << monitor.x() << "," << monitor.y() << " " << monitor.width() << "x"
            << monitor.height();
}

} // namespace
