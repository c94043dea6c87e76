/*
 * Takes the process from its command line to a prepared saver run, or ends it on the way.
 * SaverStartup takes the instance lock, answers any other command line with the options dialog,
 * then captures the desktop, checks the result, parks the pointer and fills the shared state. The
 * order matters: the focus is remembered before the saver window appears, and the pointer position
 * is saved before the pointer moves.
 */
#include "shell/SaverStartup.h"

#include "core/SharedState.h"
#include "options/OptionsDialog.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/SignalExit.h"
#include "platform/files/InstanceLock.h"
#include "platform/loop/FramePacer.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/InputFocus.h"
#include "platform/x11/InputGrab.h"
#include "platform/x11/Process.h"
#include "platform/x11/ScreenMetrics.h"
#include "platform/x11/X11Connection.h"
#include "settings/Settings.h"
#include "shell/SaverWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <cctype>
#include <cstdio>

namespace amorella {

namespace {

void YieldTimes(int count)
{
    for (int i = 0; i < count; ++i)
        Yield();
}

// A run that cannot show the desktop must not keep the screen and the input: let go of
// both and say why, once.
void CheckSaverWindow()
{
    SaverWindow *saver = frmScreenSaver();
    const char *failure = nullptr;
    // A null saver is caught here, so the second test can use the pointer.
    if (!saver || saver->canvas().rect().isEmpty())
        failure = "cannot copy the desktop";
    else if (!saver->handle() || !X11WindowExists(saver->winId()))
        failure = "cannot make the saver window";
    if (!failure)
        return;
    ReleaseInput();
    if (saver)
        saver->hide();
    std::fprintf(stderr, "amorella: %s; the saver does not run\n", failure);
    EndProgram(1);
}

} // namespace

void PaceToDisplay()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    // A missing screen counts as 0 Hz and, like a rate out of range, leaves the pacer's interval
    // alone. At 60 Hz the interval is 1e9 / 60, cut to 16666666 ns.
    if (rate >= 20.0 && rate <= 500.0)
        FramePacer::instance().setFrameInterval(
            std::chrono::nanoseconds(static_cast<long long>(1e9 / rate)));
}

bool IsSaverCommandLine(const std::string &commandLine)
{
    // Just the first two characters count: "/S" and "/s 1" pass, an empty string or "/" does not.
    return commandLine.size() >= 2 && commandLine[0] == '/' &&
           std::tolower(static_cast<unsigned char>(commandLine[1])) == 's';
}

void SaverStartup(const std::string &commandLine)
{
    if (!AcquireInstanceLock(SettingsDirectory()))
        EndProgram(0);
    if (!IsSaverCommandLine(commandLine)) {
        ShowOptionsDialog();
        EndProgram(0);
    }
    SharedState &state = Shared();
    // While x is -1, SaverWindow::mouseMoveEvent ignores pointer moves, so none can wake the run
    // before the pointer is parked.
    state.ReferencePos.x = -1;
    PaceToDisplay();
    YieldTimes(101);

    RememberInputFocus();
    CaptureDesktop();
    CheckSaverWindow();
    YieldTimes(101);

    Randomize();
    state.SavedCursorPos = GetCursorPos();
    // Ended from outside, the run still puts the cursor back.
    HandleEndSignals([](int) {
        const Point saved = Shared().SavedCursorPos;
        SetCursorPos(saved.x, saved.y);
        RestoreInputFocus();
        EndProgram(0);
    });
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // The point asked for lies one past the last pixel, (1920, 1080) on a 1920 by 1080 screen, so
    // the real position is read back for mouseMoveEvent to compare with.
    state.ReferencePos = GetCursorPos();
    // A move that comes after this wakes the run; one before it is where the run rests.
    qCDebug(lcAmorella, "the pointer is parked at (%d,%d)", state.ReferencePos.x,
            state.ReferencePos.y);
    YieldTimes(5);

    state.Speed = ReadStartupSpeed();
    state.ScreenWidth = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
    state.ScreenHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));
    YieldTimes(100);
}

} // namespace amorella
