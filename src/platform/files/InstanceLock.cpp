/*
 * Tells whether another copy already runs on the same display, using an exclusive flock that never
 * waits. AcquireInstanceLock picks a private folder, builds the file name from the display and
 * machine, and parks the open descriptor in lockFd until ReleaseInstanceLock closes it or the
 * process ends. Only a lock held elsewhere makes it return false; after other failures it returns
 * true with lockFd still -1.
 */
#include "platform/files/InstanceLock.h"

#include "platform/base/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella {

namespace {
// -1 while no lock is held; the lock lasts only as long as this descriptor stays open.
int lockFd = -1;

// Only harmless characters reach the file name.
std::string Safe(const std::string &text)
{
    std::string name;
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        name += safe ? c : '_';
    }
    return name;
}

// Another user who can write into the folder could take the lock's name first.
bool IsPrivateFolder(const std::string &path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0022) == 0;
}

std::string MachineName()
{
    char name[256] = {};
    // The last byte is kept back, so even a truncated name ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

std::string InstanceLockName(const std::string &display, const std::string &machine)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return "amorella-" + Safe(display) + ".lock";
    std::string host = display.substr(0, colon);
    if (host.empty() || host == "unix")
        host = machine;
    // "N" or "N.S": the screen is one of the same server's.
    std::string number = display.substr(colon + 1);
    const std::string server = number.substr(0, number.find('.'));
    // Leading zeros go: "007" gives "7", and for "00" min falls back to the last position, leaving
    // "0". A display number that is not all digits keeps its full text, screen part included.
    if (!server.empty() && server.find_first_not_of("0123456789") == std::string::npos)
        number = server.substr(std::min(server.find_first_not_of('0'), server.size() - 1));
    return "amorella-" + Safe(host) + "_" + Safe(number) + ".lock";
}

std::string InstanceLockFolder(const char *runtimeFolder, const std::string &settingsFolder)
{
    if (runtimeFolder && *runtimeFolder == '/' && IsPrivateFolder(runtimeFolder))
        return runtimeFolder;
    std::error_code ec;
    // True only when a folder was made, so an existing one keeps its mode and must pass the test
    // below as it is.
    if (std::filesystem::create_directories(settingsFolder, ec))
        chmod(settingsFolder.c_str(), 0700);
    if (IsPrivateFolder(settingsFolder))
        return settingsFolder;
    qCDebug(lcAmorella, "instance lock: neither the runtime folder nor %s is private to us",
            settingsFolder.c_str());
    return {};
}

bool AcquireInstanceLock(const std::string &settingsFolder)
{
    if (lockFd >= 0)
        return true;
    const std::string dir = InstanceLockFolder(std::getenv("XDG_RUNTIME_DIR"), settingsFolder);
    if (dir.empty())
        return true;
    const char *display = std::getenv("DISPLAY");
    const std::string path = dir + "/" + InstanceLockName(display ? display : "", MachineName());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCDebug(lcAmorella, "instance lock: cannot open %s: %s", path.c_str(), strerror(errno));
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read first, since close may change errno.
        const bool heldElsewhere = errno == EWOULDBLOCK;
        if (!heldElsewhere)
            qCDebug(lcAmorella, "instance lock: cannot lock %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return !heldElsewhere;
    }
    lockFd = fd;
    return true;
}

// The file is opened with O_CLOEXEC, so the descriptor survives an exec only if the caller clears
// that flag.
int InstanceLockDescriptor()
{
    return lockFd;
}

// The file itself stays: unlinking it could let two copies lock different files under one name.
void ReleaseInstanceLock()
{
    if (lockFd >= 0)
        close(lockFd);
    lockFd = -1;
}

} // namespace amorella
