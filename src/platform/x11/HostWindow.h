#pragma once

#include "platform/x11/ImageWriter.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;
struct xcb_connection_t;

namespace amorella {

// A window another program made for the saver to draw in: a screen-saver manager's
// full-screen window or its preview pane, or the root. It follows the window's size and
// its end, and sends pixels to it, on an X connection of its own watched by the event
// loop, so that nothing of it reaches Qt's windows.
class HostWindow : public QObject
{
    Q_OBJECT
public:
    HostWindow();
    ~HostWindow() override;

    // Connects to the display and starts watching the window (0: the root); false, with
    // the reason in why, when there is no such window or its pixels cannot be drawn.
    bool open(uint32_t window, std::string &why);
    uint32_t window() const { return m_window; }
    uint32_t root() const { return m_root; }
    bool isRoot() const { return m_window == m_root; }
    QSize size() const { return m_size; }
    // Where the window lies on the root, as of the last change seen.
    QRect rootGeometry() const;

    // Copies area of image to the window at to.
    void put(const QImage &image, const QRect &area, QPoint to);
    // Drawn on the root, the scenes would stay on the desktop after the run: the root
    // repaints its own background (windows above it were never drawn on).
    void clearIfRoot();

signals:
    void resized(QSize size);
    void exposed();
    void gone();

private:
    void readEvents();
    QPoint queryRootOffset();

    xcb_connection_t *m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    ImageWriter m_writer;
    uint32_t m_window = 0;
    uint32_t m_root = 0;
    QSize m_size;
    QPoint m_rootOffset;
};

} // namespace amorella
