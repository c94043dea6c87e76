/*
 * Asks the X server for the keyboard and then the pointer, waiting for each answer, and keeps the
 * grabs only as a pair: when one is refused, the other is released.
 */
#include "platform/x11/InputGrab.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace amorella {

namespace {

// Qt's own connection: grabbed events must reach the client that reads the window's.
xcb_connection_t *QtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool Granted(uint8_t status)
{
    return status == XCB_GRAB_STATUS_SUCCESS;
}

} // namespace

bool GrabInput(QWindow *window)
{
    xcb_connection_t *c = QtConnection();
    if (!c || !window)
        return false;
    // winId() makes the native window if there is none yet, so there is an id to grab for.
    const auto id = static_cast<xcb_window_t>(window->winId());

    // The 1 leaves events for the program's own windows with them, and the asynchronous modes keep
    // events flowing during the grab. A missing reply counts as a refusal.
    auto keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool keyboardOk = keyboard && Granted(keyboard->status);
    std::free(keyboard);

    const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                            XCB_EVENT_MASK_LEAVE_WINDOW;
    auto pointer = xcb_grab_pointer_reply(c,
                                          xcb_grab_pointer(c, 1, id, events, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                           XCB_CURRENT_TIME),
                                          nullptr);
    const bool pointerOk = pointer && Granted(pointer->status);
    std::free(pointer);

    if (keyboardOk && pointerOk)
        return true;
    if (keyboardOk)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    if (pointerOk)
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // Ungrab requests have no reply to wait for, so without the flush they could sit in the buffer
    // while the grab goes on.
    xcb_flush(c);
    return false;
}

void ReleaseInput()
{
    if (xcb_connection_t *c = QtConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

} // namespace amorella
