#pragma once

#include "platform/lock/RunLock.h"
#include "platform/pixels/ScreenSurface.h"
#include "platform/x11/DrawingConnection.h"
#include "platform/x11/ScreenPixmap.h"
#include "platform/x11/WindowPresenter.h"

#include <QWindow>

namespace amorella {

// The borderless window that covers the whole screen during a run. It shows its canvas
// (the desktop copy with whatever the animation drew over it) straight on the X window,
// and turns the user's input into a wake-up. The canvas is a pixmap in the X server
// where the window's pixels allow one, else a surface in memory.
class SaverWindow : public QWindow
{
    Q_OBJECT
public:
    SaverWindow();

    // What the scenes draw on.
    Screen &canvas();
    // The canvas where it is kept in memory.
    ScreenSurface &surface() { return m_surface; }
    // Copies the desktop (the root, or the picture of it in source) into a pixmap in the
    // X server, which becomes the canvas, and sizes the window to it; false, leaving all as
    // it was, where that cannot be done.
    bool copyDesktopInServer(uint32_t source = 0);
    // Plays the scenes inside a lock that another process keeps: it takes no input and
    // holds nothing of the run's, and what any client sends it is dropped.
    void setInsideLock(bool inside) { m_insideLock = inside; }
    // Sizes the window to the screen, given in device pixels (what X counts), whatever
    // Qt's scaling: Qt's logical size need not be a whole number of them.
    void coverScreen(const QSize &deviceSize);
    // Shows part of the surface on the screen now.
    void present(const QRect &area);

    // The run's input and stacking, held from the first show on.
    RunLock &runLock() { return m_lock; }
    bool hasInputGrab() const { return m_lock.hasGrab(); }

protected:
    bool event(QEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void applyDeviceGeometry();

    ScreenSurface m_surface;
    // Outlives the pixmap drawn through it.
    DrawingConnection m_drawing;
    ScreenPixmap m_pixmap;
    QRect m_deviceGeometry;
    WindowPresenter m_presenter{this};
    RunLock m_lock{this};
    bool m_insideLock = false;
};

// The saver window of the run, or null before CaptureDesktop.
SaverWindow *frmScreenSaver();

// Replaces the saver window by a new, hidden one whose surface the frame pacer presents.
SaverWindow *CreateSaverWindow();

// Creates the saver window afresh, fills it with the desktop and shows it.
void CaptureDesktop();

// Destroys the saver window (tests).
void DestroySaverWindow();

// Called on input during a run: asks for the password when one is set and ends the
// program, or returns to let the run go on.
void WakeSaver();

} // namespace amorella
