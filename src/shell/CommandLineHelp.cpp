/*
 * Recognises the command lines that are answered with text alone and holds the usage text for one
 * of them. The arguments are first judged as one joined line, because a saver run outranks a help
 * or version option in it. After that each argument is compared on its own.
 */
#include "shell/CommandLineHelp.h"

#include "shell/HostedCommand.h"
#include "shell/SaverStartup.h"

namespace amorella {

InfoRequest FindInfoRequest(const std::vector<std::string> &args)
{
    // Has to come before the scan: in "/s --help" the loop would find the option and the run would
    // not start.
    if (IsSaverCommandLine(JoinArguments(args)))
        return InfoRequest::None;
    // Words are compared whole and values are not skipped, so "--speed --help" asks for help,
    // while "-help" matches nothing here.
    for (const std::string &arg : args) {
        if (arg == "--help" || arg == "-h")
            return InfoRequest::Help;
        if (arg == "--version")
            return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string UsageText()
{
    // The ranges are typed in by hand and have to agree with the limits ParseHostedCommand passes
    // to SettingNumber.
    return "Usage: amorella /s\n"
           "       amorella [/c]\n"
           "       amorella --root [--speed N] [--mode N]\n"
           "       amorella --window-id ID [--speed N] [--mode N]\n"
           "       amorella --help | --version\n"
           "\n"
           "  /s              run the saver until a key, a mouse button or a mouse move\n"
           "                  (any letter case; anything may follow)\n"
           "  /c, or none     open the options (any command line not listed here)\n"
           "  --root          play the scenes in the window $XSCREENSAVER_WINDOW names,\n"
           "                  else on the root window (for a screen-saver manager)\n"
           "  --window-id ID  play the scenes in window ID (decimal, or hexadecimal after 0x)\n"
           "  --speed N       this run's speed, 1 to 100, in place of the stored one\n"
           "  --mode N        this run's scenes: 0 the cupid scene, 1 the rocket scene,\n"
           "                  2 both in turn\n"
           "                  (-root, -window-id, -speed and -mode work as well)\n"
           "  -h, --help      print this text\n"
           "  --version       print the version\n"
           "\n"
           "The settings live in $XDG_CONFIG_HOME/amorella/CONTROL.INI (else\n"
           "~/.config/amorella/CONTROL.INI). See amorella(1).\n";
}

} // namespace amorella
