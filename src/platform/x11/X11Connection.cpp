#include "platform/x11/X11Connection.h"

#include "platform/base/Log.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace amorella {

namespace {

int LogXError(Display *display, XErrorEvent *error)
{
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    qCDebug(lcAmorella, "X request %d.%d failed: %s (resource 0x%lx)", error->request_code,
            error->minor_code, text, error->resourceid);
    return 0;
}

} // namespace

Display *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

xcb_connection_t *XcbConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void PlaceWindowExactly(unsigned long window, const QRect &geometry)
{
    xcb_connection_t *c = XcbConnection();
    if (!c)
        return;
    const uint32_t values[] = {uint32_t(geometry.x()), uint32_t(geometry.y()),
                               uint32_t(geometry.width()), uint32_t(geometry.height())};
    xcb_configure_window(c, static_cast<xcb_window_t>(window),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

bool X11WindowExists(unsigned long window)
{
    Display *display = X11Connection();
    if (!display)
        return false;
    XSync(display, False);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

void InstallX11ErrorHandler()
{
    XSetErrorHandler(LogXError);
}

} // namespace amorella
