#include "shell/LockScenes.h"

#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/SignalExit.h"
#include "shell/HostedCommand.h"
#include "shell/SaverStartup.h"
#include "shell/SaverWindow.h"
#include "shell/SharedState.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace amorella {

namespace {

std::optional<int> Number(const std::string &text, int minimum, int maximum)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
        value > maximum)
        return std::nullopt;
    return value;
}

// The keeper's picture of the desktop, as a screen-saver manager leaves its screenshot.
uint32_t DesktopPicture(uint32_t window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return 0;
    static const char name[] = "_SCREENSAVER_SCREENSHOT";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom)
        return 0;
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr);
    std::free(atom);
    uint32_t pixmap = 0;
    if (property && property->format == 32 && xcb_get_property_value_length(property) == 4)
        std::memcpy(&pixmap, xcb_get_property_value(property), 4);
    std::free(property);
    return pixmap;
}

} // namespace

bool IsLockScenesCommand(const std::vector<std::string> &args)
{
    return !args.empty() && args[0] == "--lock-scenes";
}

int StartLockScenes(const std::vector<std::string> &args)
{
    std::optional<uint32_t> host;
    int speed = 5, mode = 2;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--lock-scenes")
            host = ParseWindowId(args[i + 1]);
        else if (args[i] == "--speed")
            speed = Number(args[i + 1], 1, 100).value_or(5);
        else if (args[i] == "--mode")
            mode = Number(args[i + 1], 0, 2).value_or(-1);
    }
    if (!host || !*host) {
        std::fprintf(stderr, "amorella: --lock-scenes is for the lock keeper\n");
        EndProgram(2);
    }
    HandleEndSignals([](int) { EndProgram(0); });
    PaceToDisplay();

    SaverWindow *saver = CreateSaverWindow();
    saver->setInsideLock(true);
    saver->setParent(QWindow::fromWinId(WId(*host)));
    const uint32_t desktop = DesktopPicture(*host);
    if (!desktop || !saver->copyDesktopInServer(desktop)) {
        std::fprintf(stderr, "amorella: cannot draw in the lock's window\n");
        EndProgram(1);
    }
    saver->show();
    // Started again while the prompt is up, it stays below the prompt.
    saver->lower();

    Randomize();
    SharedState &state = Shared();
    state.Speed = int16_t(speed);
    const QRect screen = saver->canvas().rect();
    state.ScreenWidth = int16_t(screen.width());
    state.ScreenHeight = int16_t(screen.height());
    return mode;
}

} // namespace amorella
