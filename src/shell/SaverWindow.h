#pragma once

#include "platform/ScreenSurface.h"
#include "platform/WindowPresenter.h"

#include <QTimer>
#include <QWindow>

namespace amorella {

// The borderless window that covers the whole screen during a run. It shows its
// surface (the desktop copy with whatever the animation drew over it) straight on the
// X window, and turns the user's input into a wake-up.
class SaverWindow : public QWindow
{
    Q_OBJECT
public:
    SaverWindow();

    ScreenSurface &surface() { return m_surface; }
    // Shows part of the surface on the screen now.
    void present(const QRect &area);

    // Holds the keyboard and pointer grab while shown; tries again until it has it.
    bool hasInputGrab() const { return m_grabbed; }
    // While suspended another window of the program holds the grab and no retry takes it
    // back; ending the suspension takes the grab again at once (and retries).
    void setGrabSuspended(bool suspended);

protected:
    void exposeEvent(QExposeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void tryGrab();

    ScreenSurface m_surface;
    WindowPresenter m_presenter{this};
    QTimer m_grabRetry;
    bool m_grabbed = false;
    bool m_grabSuspended = false;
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
