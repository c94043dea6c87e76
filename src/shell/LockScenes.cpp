/*
 * Recognises the command line for scenes drawn inside another process's lock window and sets up
 * such a run. StartLockScenes parses the arguments, makes the saver window a child of the given
 * window, then fills the shared speed and screen size. It drops the first argument unchecked, so
 * IsLockScenesCommand has to have accepted the list before.
 */
#include "shell/LockScenes.h"

#include "core/SharedState.h"
#include "platform/base/Random.h"
#include "platform/base/SignalExit.h"
#include "platform/x11/HostDesktop.h"
#include "platform/x11/Process.h"
#include "shell/HostedCommand.h"
#include "shell/SaverStartup.h"
#include "shell/SaverWindow.h"

#include <QGuiApplication>
#include <cstdio>

namespace amorella {

bool IsLockScenesCommand(const std::vector<std::string> &args)
{
    return !args.empty() && args[0] == "--lock-scenes";
}

int StartLockScenes(const std::vector<std::string> &args)
{
    // After the first word it is a hosted run's command line.
    const HostedCommand command =
        ParseHostedCommand(std::vector<std::string>(args.begin() + 1, args.end()), nullptr);
    if (!command.hosted || !command.window || !command.error.empty()) {
        std::fprintf(stderr, "amorella: --lock-scenes is for the lock keeper\n");
        EndProgram(2);
    }
    HandleEndSignals([](int) { EndProgram(0); });
    PaceToDisplay();

    SaverWindow *saver = CreateSaverWindow();
    // Set before show(), because showEvent starts the run's own lock unless this flag is on.
    saver->setInsideLock(true);
    saver->setParent(QWindow::fromWinId(WId(command.window)));
    const uint32_t desktop = uint32_t(ScreenshotPixmapOf(command.window));
    // Zero is refused first, since copyDesktopInServer takes a zero source to mean the root
    // window.
    if (!desktop || !saver->copyDesktopInServer(desktop)) {
        std::fprintf(stderr, "amorella: cannot draw in the lock's window\n");
        EndProgram(1);
    }
    saver->show();
    // Started again while the prompt is up, it stays below the prompt.
    saver->lower();

    Randomize();
    SharedState &state = Shared();
    state.Speed = command.speed.value_or(5);
    const QRect screen = saver->canvas().rect();
    state.ScreenWidth = int16_t(screen.width());
    state.ScreenHeight = int16_t(screen.height());
    return command.mode.value_or(2);
}

} // namespace amorella
