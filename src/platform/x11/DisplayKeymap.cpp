/*
 * Compiles a keymap from the core keyboard of the default display, over a short-lived xcb
 * connection. The caller owns the returned keymap and must unref it.
 */
#include "platform/x11/DisplayKeymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace amorella {

xkb_keymap *DisplayKeymap(xkb_context *context)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so it has to be disconnected on this path
    // too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    xkb_keymap *keymap = nullptr;
    // The XKB extension must be set up on the connection before the device can be queried.
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device >= 0)
            keymap =
                xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    xcb_disconnect(c);
    return keymap;
}

} // namespace amorella
