#include "weblink/DefaultApplication.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// GLib names struct members "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace amorella {

namespace {

// Anything bigger is no association list or desktop entry.
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

// What GIO opens must be missing, a folder (which it skips) or a small regular file.
bool Sensible(const std::string &path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISDIR(st.st_mode))
        return true;
    return S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kMaxFileSize;
}

// GIO looks into subfolders of the applications folders too (their ids get a '-').
bool DesktopEntriesSensible(const std::string &dir, int depth)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string path = entry.path().string();
        struct stat st = {};
        if (::stat(path.c_str(), &st) != 0)
            continue; // a dangling link: GIO finds nothing there either
        if (S_ISDIR(st.st_mode)) {
            if (depth < 8 && !DesktopEntriesSensible(path, depth + 1))
                return false;
        } else if (path.ends_with(".desktop") && !Sensible(path)) {
            return false;
        }
    }
    return true;
}

// As GIO names them in the desktop-specific lists: lower case.
std::vector<std::string> CurrentDesktops()
{
    std::vector<std::string> desktops;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                   .toLower()
                                   .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.push_back(name.toStdString());
    return desktops;
}

// Every file GIO may read to answer the question, in the folders it takes from GLib.
bool AssociationFilesSensible()
{
    std::vector<std::string> lists;
    std::vector<std::string> defaults;
    for (const std::string &desktop : CurrentDesktops()) {
        lists.push_back(desktop + "-mimeapps.list");
        defaults.push_back(desktop + "-defaults.list");
    }
    lists.push_back("mimeapps.list");
    defaults.push_back("defaults.list");
    defaults.push_back("mimeinfo.cache");

    std::vector<std::string> configDirs = {g_get_user_config_dir()};
    for (const char *const *dir = g_get_system_config_dirs(); *dir; ++dir)
        configDirs.emplace_back(*dir);
    for (const std::string &dir : configDirs)
        for (const std::string &name : lists)
            if (!Sensible(dir + "/" + name))
                return false;

    std::vector<std::string> dataDirs = {g_get_user_data_dir()};
    for (const char *const *dir = g_get_system_data_dirs(); *dir; ++dir)
        dataDirs.emplace_back(*dir);
    for (const std::string &data : dataDirs) {
        const std::string dir = data + "/applications";
        for (const std::vector<std::string> *names : {&lists, &defaults})
            for (const std::string &name : *names)
                if (!Sensible(dir + "/" + name))
                    return false;
        if (!DesktopEntriesSensible(dir, 0))
            return false;
    }
    return true;
}

} // namespace

QStringList DefaultApplicationCommand(const QString &mimeType)
{
    if (!AssociationFilesSensible())
        return {};
    // Asked afresh each time: GIO notices changed files by itself, a kept answer would not.
    GAppInfo *app = g_app_info_get_default_for_type(mimeType.toUtf8().constData(), FALSE);
    if (!app)
        return {};
    // Started detached it would have no terminal: it would run unseen, or not at all.
    if (G_IS_DESKTOP_APP_INFO(app) &&
        g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal")) {
        g_object_unref(app);
        return {};
    }
    QStringList command;
    int argc = 0;
    char **argv = nullptr;
    // The quoting GIO itself applies to Exec when it starts a program.
    if (const char *line = g_app_info_get_commandline(app);
        line && g_shell_parse_argv(line, &argc, &argv, nullptr)) {
        for (int i = 0; i < argc; ++i)
            command << QString::fromUtf8(argv[i]);
        g_strfreev(argv);
    }
    g_object_unref(app);
    return command;
}

} // namespace amorella
