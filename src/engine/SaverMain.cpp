#include "engine/SaverMain.h"

#include "engine/ActorTable.h"
#include "engine/EngineState.h"
#include "engine/PictureSet.h"
#include "engine/Scenes.h"
#include "platform/dialogkit/ProgramIcon.h"
#include "platform/lock/SleepLock.h"
#include "platform/loop/FramePacer.h"
#include "platform/pixels/DisplayScale.h"
#include "platform/x11/DisplayOpenGuard.h"
#include "platform/x11/X11Connection.h"
#include "settings/Settings.h"
#include "shell/CommandLineHelp.h"
#include "shell/HostedRun.h"
#include "shell/KeeperHandover.h"
#include "shell/LockScenes.h"
#include "shell/PromptRun.h"
#include "shell/SaverStartup.h"
#include "shell/SaverWindow.h"
#include "shell/TamperNotice.h"
#include "weblink/WebLink.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace amorella {

namespace {

// The sprite holder, the actor table and the surface handles, for the screen size and
// scale of the run: a manager's window's, or the saver window's screen's.
void PrepareEngine()
{
    EngineState &engine = Engine();
    ScreenSurface *hosted = HostedSurface();
    SaverWindow *saver = frmScreenSaver();
    engine.Scale = int16_t(hosted  ? HostedSceneScale()
                           : saver ? SceneScale(saver->devicePixelRatio())
                                   : 1);
    LoadBitmapHolder([scale = engine.Scale](int index, bool mask) {
        return mask ? LoadStoredMask(index, scale) : LoadStoredPicture(index, scale);
    });
    InitActors();
    if (hosted)
        engine.hdcScreen = hosted;
    else
        engine.hdcScreen = &saver->canvas();
    engine.hdcWork = &engine.picWorkArea;
    engine.hdcSave = &engine.picSaveBackground;
    CreateHolders();
}

// Between two scenes a manager's window may have changed its size.
void BetweenScenes()
{
    Yield();
    if (AdoptHostWindowSize())
        PrepareEngine();
}

} // namespace

void PlayScenes(double mode)
{
    if (mode == 0) {
        for (;;) {
            CupidScene();
            BetweenScenes();
        }
    } else if (mode == 1) {
        for (;;) {
            RocketScene();
            BetweenScenes();
        }
    } else if (mode == 2) {
        for (;;) {
            RocketScene();
            BetweenScenes();
            CupidScene();
            BetweenScenes();
        }
    }
}

int SaverMain(int argc, char **argv)
{
    // Qt takes its own options out of argv, so the command line is read first.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const std::string commandLine = JoinArguments(args);
    SetDefaultTamperNotice(ShowTamperNotice);
    if (IsPromptCommand(args))
        return RunPrompt(argc, argv, args);
    if (IsLockScenesCommand(args)) {
        QGuiApplication app(argc, argv);
        InstallX11ErrorHandler();
        const int mode = StartLockScenes(args);
        PrepareEngine();
        PlayScenes(mode);
        return app.exec();
    }
    switch (FindInfoRequest(args)) {
    case InfoRequest::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case InfoRequest::Version:
        std::printf("amorella %s\n", qPrintable(VersionText(ProgramVersion)));
        return 0;
    case InfoRequest::None:
        break;
    }
    // Whoever started this waits for the lock before a suspend: the run lets go once it
    // holds the screen, and nothing else here locks at all.
    TakeSleepLock();
    const HostedCommand hosted = ParseHostedCommand(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (!hosted.error.empty()) {
        std::fprintf(stderr, "amorella: %s\n", hosted.error.c_str());
        return hosted.usageError ? 2 : 1;
    }
    const bool ownRun = !hosted.hosted && IsSaverCommandLine(commandLine);
    // A protected run is kept by a process of its own, which this one turns into.
    if (ownRun)
        HandOverProtectedRun();
    else
        ReleaseSleepLock();
    DisplayOpenGuard connecting;
    // A run in a manager's window never shows a widget: it spares itself their set-up.
    std::unique_ptr<QGuiApplication> app;
    if (hosted.hosted)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    connecting.connected();
    InstallX11ErrorHandler();
    QGuiApplication::setApplicationName(QStringLiteral("Amorella"));
    // Every window of the options carries the heart: dialogs, message boxes, About. A
    // run's windows are over the saver, where no window manager shows an icon; making
    // one for them would only delay the first frame.
    if (!hosted.hosted && !IsSaverCommandLine(commandLine))
        QGuiApplication::setWindowIcon(ProgramIconSet());

    if (hosted.hosted)
        StartHostedRun(hosted);
    else
        SaverStartup(commandLine);
    PrepareEngine();
    const SettingValue stored = ReadSetting("Mode", SettingType::Int16, 0, 2, 2.0);
    const double mode = hosted.mode                              ? *hosted.mode
                        : std::holds_alternative<double>(stored) ? std::get<double>(stored)
                                                                 : -1;
    PlayScenes(mode);
    // A mode that matches no scene leaves the desktop copy up until input ends the run.
    return app->exec();
}

} // namespace amorella
