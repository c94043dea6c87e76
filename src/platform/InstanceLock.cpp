/*
 * Holds an exclusive flock on a file named after the X display, in the user's runtime directory or
 * a private folder under /tmp. The lock lives as long as the open descriptor, which is why that is
 * kept in lockFd until release or the end of the process.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella {

namespace {
int lockFd = -1;

std::string RuntimeDirectory()
{
    if (const char *dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/')
        return dir;
    // No runtime folder: a private one of our own under /tmp.
    std::string dir = "/tmp/amorella-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0) {
        struct stat st
        {
        };
        // lstat does not follow a symbolic link, so only a real directory of this user, closed to
        // group and others, is accepted.
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
            (st.st_mode & 0077) != 0)
            return {};
    }
    return dir;
}
} // namespace

std::string InstanceLockPath(const std::string &display)
{
    // Only harmless characters of the display name reach the file name.
    std::string name;
    for (char c : display) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // The display ":0" gives "amorella-_0.lock".
        name += safe ? c : '_';
    }
    return "amorella-" + name + ".lock";
}

bool AcquireInstanceLock()
{
    // Opening the file again would make a separate flock holder that collides with our own lock.
    if (lockFd >= 0)
        return true;
    const std::string dir = RuntimeDirectory();
    if (dir.empty())
        return true;
    const char *display = std::getenv("DISPLAY");
    const std::string path = dir + "/" + InstanceLockPath(display ? display : "");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno first, since close may change it.
        const bool heldElsewhere = errno == EWOULDBLOCK;
        close(fd);
        return !heldElsewhere;
    }
    lockFd = fd;
    return true;
}

void ReleaseInstanceLock()
{
    if (lockFd >= 0)
        close(lockFd);
    lockFd = -1;
}

} // namespace amorella
