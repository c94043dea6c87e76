#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace amorella {

// XScreenSaver's app-defaults file on Debian.
inline constexpr const char *XScreenSaverAppDefaults = "/etc/X11/app-defaults/XScreenSaver";

// A boolean setting in the text of an XScreenSaver settings file (~/.xscreensaver, or a
// resource file such as its app-defaults), read as XScreenSaver reads them: "name: value"
// lines, the name in any letter case and after "*" or "XScreenSaver." in a resource file,
// continued by a backslash at the end, '#', '!' and ';' starting comments; the last line
// that names it counts. on/true/yes are true, anything else false; nullopt when no line
// names it.
std::optional<bool> XScreenSaverBoolean(std::string_view text, std::string_view name);

// Whether XScreenSaver lets its display modes show the desktop (grabDesktopImages): as
// ~/.xscreensaver in home says, else as its app-defaults file says, else not.
bool XScreenSaverGrabsDesktop(const std::string &home,
                              const std::string &appDefaults = XScreenSaverAppDefaults);

} // namespace amorella
