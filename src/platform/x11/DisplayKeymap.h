#pragma once

struct xkb_context;
struct xkb_keymap;

namespace amorella {

// The core keyboard's layout on the display named in $DISPLAY, read over a connection of
// its own that is closed again; null when there is no display or it has no XKB.
xkb_keymap *DisplayKeymap(xkb_context *context);

} // namespace amorella
