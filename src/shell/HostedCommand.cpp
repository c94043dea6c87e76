/*
 * Turns the arguments and the environment's window into a HostedCommand, in one pass from left to
 * right. Mistakes do not stop the pass: they are gathered as one error, which ends up describing
 * the command line in preference to the environment, and as warnings for numbers that are ignored.
 * A "/s" line is settled before the pass starts. The number and window id parsers give nothing for
 * bad text, and the pass decides what that means.
 */
#include "shell/HostedCommand.h"

#include "platform/base/Numbers.h"
#include "shell/SaverStartup.h"

#include <charconv>

namespace amorella {

namespace {

// Strips one or two dashes and compares the rest whole: "-speed" and "--speed" both leave "speed",
// "---speed" leaves "-speed" and fails. The size test keeps arg[1] within the text.
bool IsOption(const std::string &arg, std::string_view name)
{
    // Both the X toolkit's one-dash form and the two-dash one.
    return arg.size() > 1 && arg[0] == '-' &&
           std::string_view(arg).substr(arg[1] == '-' ? 2 : 1) == name;
}

// The stored settings' rules: a speed is rounded to the nearest integer; a scene choice
// names a scene only as a whole number.
std::optional<int16_t> SettingNumber(const std::string &text, int low, int high, bool whole)
{
    if (!IsNumber(text))
        return std::nullopt;
    const double number = ReadNumber(text);
    // The range is tested after rounding, so a speed of 100.4 becomes 100 and passes. With whole
    // set, 1.4 becomes 1, differs from the number read and is refused.
    const int16_t value = RoundToInt16(number);
    if (value < low || value > high || (whole && number != value))
        return std::nullopt;
    return value;
}

// "help" and "version" have no branch in ParseHostedCommand; naming them here keeps them from
// being reported as unknown.
bool IsKnownOption(const std::string &arg)
{
    for (const char *name : {"root", "window-id", "speed", "mode", "help", "version"})
        if (IsOption(arg, name))
            return true;
    return false;
}

} // namespace

std::string JoinArguments(const std::vector<std::string> &args)
{
    // Empty arguments at the front add no blank: "" and "/s" give "/s". One in the middle leaves
    // two blanks in a row.
    std::string line;
    for (const std::string &arg : args)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

std::optional<uint32_t> ParseWindowId(std::string_view text)
{
    int base = 10;
    // from_chars accepts no "0x" itself, so the prefix is cut off: "0x1a" is read as "1a" and
    // gives 26. A bare "0x" stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Parsing stops at the first foreign character, so "12ab" is caught by the end test, and a
    // number above 32 bits by the error code. 0 is refused because HostedCommand::window uses it
    // for the root.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value == 0)
        return std::nullopt;
    return value;
}

HostedCommand ParseHostedCommand(const std::vector<std::string> &args,
                                 const char *environmentWindow)
{
    HostedCommand command;
    const bool fromEnvironment = environmentWindow && *environmentWindow;
    auto useEnvironment = [&] {
        command.hosted = true;
        // The run is hosted by now, and window keeps its 0, the root.
        if (!fromEnvironment)
            return;
        if (const auto id = ParseWindowId(environmentWindow))
            command.window = *id;
        else
            command.error =
                "XSCREENSAVER_WINDOW is not a window id: " + std::string(environmentWindow);
    };

    // A saver run's command line ends at "/s": whatever follows is not read.
    if (IsSaverCommandLine(JoinArguments(args))) {
        if (fromEnvironment)
            useEnvironment();
        return command;
    }
    // The first mistake in the command line is the one told, before any the environment
    // makes.
    auto usage = [&](std::string text) {
        // With a bad environment window, "--root --speed" first records the environment's error;
        // the missing number then replaces it, and later mistakes leave that one in place.
        if (command.error.empty() || !command.usageError) {
            command.error = std::move(text);
            command.usageError = true;
        }
    };

    // Held until the pass is over, since the option that makes the run hosted may come later, as
    // in "--foo --root".
    std::string unknown;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A value is never taken from the next option: "--speed --root" lacks its number.
        const bool hasValue = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        if (IsOption(arg, "root")) {
            // An id already given by "--window-id" stays: "--window-id 5 --root" draws in 5.
            if (!command.hosted || !command.window)
                useEnvironment();
        } else if (IsOption(arg, "window-id")) {
            command.hosted = true;
            const auto id = hasValue ? ParseWindowId(args[i + 1]) : std::nullopt;
            if (id)
                command.window = *id;
            else if (!hasValue)
                usage("--window-id needs a window id (decimal, or hexadecimal after 0x)");
            else
                usage("--window-id takes a window id (decimal, or hexadecimal after 0x), not \"" +
                      args[i + 1] + "\"");
            // Skips the value even when it was refused, so that it is not read again as an option.
            i += hasValue;
        } else if (IsOption(arg, "speed") || IsOption(arg, "mode")) {
            const bool speed = IsOption(arg, "speed");
            const char *range = speed ? "1 to 100" : "0 to 2";
            if (!hasValue) {
                usage(std::string(speed ? "--speed" : "--mode") + " needs a number from " + range);
                // Leaves the next argument to its own turn and avoids a second message about an
                // empty value.
                continue;
            }
            const std::string value = hasValue ? args[i + 1] : std::string();
            const auto number =
                speed ? SettingNumber(value, 1, 100, false) : SettingNumber(value, 0, 2, true);
            if (number)
                (speed ? command.speed : command.mode) = number;
            else
                command.warnings.push_back(std::string(speed ? "--speed" : "--mode") +
                                           " takes a number from " + range + ", not \"" + value +
                                           "\"; the stored setting applies");
            i += hasValue;
        } else if (unknown.empty() && arg.rfind("--", 0) == 0 && !IsKnownOption(arg)) {
            unknown = arg;
        }
    }
    // Any other line opens the options, whatever it holds.
    if (command.hosted && !unknown.empty())
        usage("unknown option " + unknown + " (amorella --help lists them)");
    // The error can be set while hosted is false: "--speed" alone does so.
    return command;
}

} // namespace amorella
