#pragma once

#include "shell/HostedCommand.h"

#include <QSize>

namespace amorella {

class ScreenSurface;

// The size the scenes are played at in a window of the given size: the window's own,
// or, for a window smaller than 640 x 480 (a preview pane), the smallest size of the
// window's shape that holds 640 x 480, shown scaled down, so that whole actors are seen.
QSize SceneSizeFor(QSize window);

// The scale the scenes are played at in a window of the given size on a screen of the
// given scale: the screen's, as far as the window holds 640 x 480 logical pixels at it;
// 1 for a preview pane, which shows a scene of at least 640 x 480 pixels scaled down.
int SceneScaleFor(QSize window, int screenScale);

// The scale of the hosted run's window, from the device pixel ratio of the screen it lies
// on; 1 without a hosted run.
int HostedSceneScale();

// Prepares a run in a manager's window in place of the saver's own start-up: no window,
// grab, pointer move, password or copy lock of its own; the window's desktop picture on
// the screen surface; the random source seeded; Speed and the screen size set. Ends the
// program when the window cannot be used, and when it goes away or a signal asks.
void StartHostedRun(const HostedCommand &command);

// The surface the scenes draw on in a hosted run; null in any other.
ScreenSurface *HostedSurface();

// Between scenes: when the window's size now asks for another scene size, makes the
// screen surface and the screen size anew for it and returns true (the engine's
// holders then need making anew too).
bool AdoptHostWindowSize();

// Back to no hosted run (tests).
void ResetHostedRun();

} // namespace amorella
