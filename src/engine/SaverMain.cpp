#include "engine/SaverMain.h"

#include "engine/ActorTable.h"
#include "engine/EngineState.h"
#include "engine/PictureSet.h"
#include "engine/Scenes.h"
#include "platform/DisplayOpenGuard.h"
#include "platform/FramePacer.h"
#include "platform/X11Connection.h"
#include "shell/SaverStartup.h"
#include "shell/SaverWindow.h"
#include "shell/Settings.h"

#include <QApplication>
#include <string>

namespace amorella {

namespace {

// The arguments after the program name, as one text.
std::string CommandLine(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

} // namespace

void PlayScenes(double mode)
{
    if (mode == 0) {
        for (;;) {
            CupidScene();
            Yield();
        }
    } else if (mode == 1) {
        for (;;) {
            RocketScene();
            Yield();
        }
    } else if (mode == 2) {
        for (;;) {
            RocketScene();
            Yield();
            CupidScene();
            Yield();
        }
    }
}

int SaverMain(int argc, char **argv)
{
    // Qt takes its own options out of argv, so the command line is read first.
    const std::string commandLine = CommandLine(argc, argv);
    DisplayOpenGuard connecting;
    QApplication app(argc, argv);
    connecting.connected();
    InstallX11ErrorHandler();
    QApplication::setApplicationName(QStringLiteral("Amorella"));

    SaverStartup(commandLine);
    // The sprite holder: the built-in pictures, and a save surface that covers the screen.
    LoadBitmapHolder(
        [](int index, bool mask) { return mask ? LoadMask(index) : LoadPicture(index); });
    InitActors();
    EngineState &engine = Engine();
    engine.hdcScreen = &frmScreenSaver()->surface();
    engine.hdcWork = &engine.picWorkArea;
    engine.hdcSave = &engine.picSaveBackground;
    CreateHolders();
    const SettingValue mode = ReadSetting("Mode", SettingType::Int16, 0, 2, 2.0);
    PlayScenes(std::holds_alternative<double>(mode) ? std::get<double>(mode) : -1);
    // A mode that matches no scene leaves the desktop copy up until input ends the run.
    return app.exec();
}

} // namespace amorella
