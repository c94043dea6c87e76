#pragma once

#include <QPoint>
#include <QRect>
#include <vector>

namespace amorella {

// The monitor that holds the point, else the primary one (an index into monitors; -1
// when there are none).
int MonitorHolding(const QPoint &point, const std::vector<QRect> &monitors, int primary);

// A window whose position is given from a monitor's top-left corner, put on that monitor;
// moved back as far as needed to lie wholly on it, its top-left corner first.
QRect PlaceOnMonitor(const QRect &window, const QRect &monitor);

// The monitors of the display in Qt's coordinates, and the one that holds a point given
// in device pixels (X's own coordinates), else the primary one; empty without screens.
QRect ScreenMonitorHolding(const QPoint &devicePoint);

} // namespace amorella
