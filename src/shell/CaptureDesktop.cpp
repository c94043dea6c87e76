#include "platform/Blit.h"
#include "platform/DesktopCapture.h"
#include "platform/FramePacer.h"
#include "shell/SaverWindow.h"

namespace amorella {

void CaptureDesktop()
{
    SaverWindow *saver = CreateSaverWindow();
    for (int i = 0; i < 100; ++i)
        Yield();

    const Surface desktop(CaptureDesktopImage());
    saver->setGeometry(0, 0, desktop.width(), desktop.height());
    saver->surface().resize(desktop.width(), desktop.height());
    BitBlt(saver->surface(), 0, 0, desktop.width(), desktop.height(), desktop, 0, 0, SRCCOPY);
    Yield();
    saver->show();
    Yield();
}

} // namespace amorella
