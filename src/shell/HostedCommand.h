#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amorella {

// A run in a window that a screen-saver manager made: what its command line asks.
struct HostedCommand
{
    // Whether the command line asks for a hosted run at all; the rest means nothing
    // otherwise.
    bool hosted = false;
    // The window to draw in; 0 is the root.
    uint32_t window = 0;
    // For this run only, in place of the stored settings.
    std::optional<int16_t> speed;
    std::optional<int16_t> mode;
    // Set when the command line cannot be followed: a hosted run it asks for, or an
    // option it names without a value.
    std::string error;
    // Whether the error is a mistake in the command line itself (exit 2), rather than a
    // window the environment names wrongly (exit 1).
    bool usageError = false;
    // Lines to say on stderr before running (an option out of range, ignored).
    std::vector<std::string> warnings;
};

// Reads the arguments after the program name. "--window-id ID" (or -window-id) draws in
// that window; "--root" (or -root) in the one $XSCREENSAVER_WINDOW names, else the root;
// "/s" with $XSCREENSAVER_WINDOW set in that one, with the stored settings: nothing after
// "/s" is read. "--speed N" and "--mode N" apply to a hosted run. Any other command line is
// not a hosted one. Outside a "/s" line, an option named without its value is an error,
// and so is an unknown "--" option in a hosted run. environmentWindow is the value of
// $XSCREENSAVER_WINDOW, null when unset.
HostedCommand ParseHostedCommand(const std::vector<std::string> &args,
                                 const char *environmentWindow);

// The arguments after the program name as one text, one blank between them, as the
// command-line table reads it.
std::string JoinArguments(const std::vector<std::string> &args);

// A window id as the managers write it: decimal, or hexadecimal after 0x; nothing for
// anything else, 0 included.
std::optional<uint32_t> ParseWindowId(std::string_view text);

} // namespace amorella
