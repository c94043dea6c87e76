#include "shell/SaverStartup.h"

#include "options/OptionsDialog.h"
#include "platform/Cursor.h"
#include "platform/FramePacer.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/ScreenMetrics.h"
#include "shell/SaverWindow.h"
#include "shell/Settings.h"
#include "shell/SharedState.h"

#include <QGuiApplication>
#include <QScreen>
#include <cctype>

namespace amorella {

namespace {

void YieldTimes(int count)
{
    for (int i = 0; i < count; ++i)
        Yield();
}

void PaceToDisplay()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    if (rate >= 20.0 && rate <= 500.0)
        FramePacer::instance().setFrameInterval(
            std::chrono::nanoseconds(static_cast<long long>(1e9 / rate)));
}

} // namespace

bool IsSaverCommandLine(const std::string &commandLine)
{
    return commandLine.size() >= 2 && commandLine[0] == '/' &&
           std::tolower(static_cast<unsigned char>(commandLine[1])) == 's';
}

void SaverStartup(const std::string &commandLine)
{
    if (!AcquireInstanceLock())
        EndProgram(0);
    if (!IsSaverCommandLine(commandLine)) {
        ShowOptionsDialog();
        EndProgram(0);
    }
    SharedState &state = Shared();
    state.ReferencePos.x = -1;
    PaceToDisplay();
    YieldTimes(101);

    CaptureDesktop();
    YieldTimes(101);

    Randomize();
    state.SavedCursorPos = GetCursorPos();
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    state.ReferencePos = GetCursorPos();
    YieldTimes(5);

    state.Speed = ReadStartupSpeed();
    state.ScreenWidth = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
    state.ScreenHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));
    YieldTimes(100);
}

} // namespace amorella
