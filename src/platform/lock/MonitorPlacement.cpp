#include "platform/lock/MonitorPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace amorella {

int MonitorHolding(const QPoint &point, const std::vector<QRect> &monitors, int primary)
{
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].contains(point))
            return int(i);
    if (primary >= 0 && primary < int(monitors.size()))
        return primary;
    return monitors.empty() ? -1 : 0;
}

QRect PlaceOnMonitor(const QRect &window, const QRect &monitor)
{
    QRect placed = window.translated(monitor.topLeft());
    const int overRight = placed.right() - monitor.right();
    const int overBottom = placed.bottom() - monitor.bottom();
    if (overRight > 0)
        placed.moveLeft(std::max(monitor.left(), placed.left() - overRight));
    if (overBottom > 0)
        placed.moveTop(std::max(monitor.top(), placed.top() - overBottom));
    return placed;
}

QRect ScreenMonitorHolding(const QPoint &devicePoint)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::vector<QRect> native;
    int primary = -1;
    for (const QScreen *screen : screens) {
        // Qt keeps a screen's origin in device pixels and scales only its size.
        const QRect logical = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        native.emplace_back(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (screen == QGuiApplication::primaryScreen())
            primary = int(native.size()) - 1;
    }
    const int index = MonitorHolding(devicePoint, native, primary);
    return index < 0 ? QRect() : screens[index]->geometry();
}

} // namespace amorella
