/*
 * Looks up one boolean in XScreenSaver settings text and uses it to decide whether the desktop may
 * be shown. The home folder's file is asked first; the app-defaults file counts only when the
 * first cannot be read or does not name the setting. Each file is read whole, up to a size limit,
 * and its text scanned once from top to bottom.
 */
#include "shell/XScreenSaverPrefs.h"

#include "platform/files/FileReplace.h"

#include <algorithm>
#include <cctype>

namespace amorella {

namespace {

// Settings files of a few kilobytes; one of megabytes is no settings file.
constexpr std::size_t MaxPrefsSize = 1u << 20;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A resource file names its settings for every program ("*name") or for XScreenSaver's.
std::string_view SettingName(std::string_view key)
{
    // A prefix is cut only when something follows it, so a bare "*" stays a name.
    // "XScreenSaver.grabDesktopImages" loses its first 13 characters and keeps the case of the
    // rest.
    for (std::string_view prefix : {"*", "xscreensaver.", "xscreensaver*"})
        if (key.size() > prefix.size() && Lower(key.substr(0, prefix.size())) == prefix)
            return key.substr(prefix.size());
    return key;
}

std::optional<bool> FileBoolean(const std::string &path, std::string_view name)
{
    std::string text;
    if (ReadSmallFile(path, MaxPrefsSize, text) != ReadResult::Ok)
        return std::nullopt;
    return XScreenSaverBoolean(text, name);
}

} // namespace

std::optional<bool> XScreenSaverBoolean(std::string_view text, std::string_view name)
{
    const std::string wanted = Lower(name);
    std::optional<bool> value;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(at, end - at);
        // Moved on before the continuation check, so that the continue below cannot read the same
        // piece again.
        at = end + 1;
        // A backslash before the line's end joins the next line to it.
        if (!piece.empty() && piece.back() == '\\') {
            piece.remove_suffix(1);
            line += piece;
            continue;
        }
        line += piece;
        // entry points into line, so it must not be used after line is cleared.
        const std::string_view entry = Trim(line);
        const size_t colon = entry.find(':');
        if (!entry.empty() && entry[0] != '#' && entry[0] != '!' && entry[0] != ';' &&
            colon != std::string_view::npos &&
            Lower(Trim(SettingName(Trim(entry.substr(0, colon))))) == wanted) {
            const std::string setting = Lower(Trim(entry.substr(colon + 1)));
            value = setting == "on" || setting == "true" || setting == "yes";
        }
        line.clear();
    }
    return value;
}

bool XScreenSaverGrabsDesktop(const std::string &home, const std::string &appDefaults)
{
    // An explicit "off" in the home file is an answer too: own then holds false and the
    // app-defaults file is not read.
    if (!home.empty())
        if (const std::optional<bool> own =
                FileBoolean(home + "/.xscreensaver", "grabDesktopImages"))
            return *own;
    return FileBoolean(appDefaults, "grabDesktopImages").value_or(false);
}

} // namespace amorella
