#include "platform/loop/FramePacer.h"
#include "platform/x11/DesktopCapture.h"
#include "shell/SaverWindow.h"

namespace amorella {

void CaptureDesktop()
{
    SaverWindow *saver = CreateSaverWindow();
    for (int i = 0; i < 100; ++i)
        Yield();

    // The X server copies the desktop for itself where it can; else the copy becomes the
    // window's own surface, one block of the whole screen, held once.
    if (!saver->copyDesktopInServer()) {
        QImage desktop = CaptureDesktopImage();
        saver->coverScreen(desktop.size());
        saver->surface() = ScreenSurface(std::move(desktop));
    }
    Yield();
    saver->show();
    Yield();
}

} // namespace amorella
