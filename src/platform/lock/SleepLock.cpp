#include "platform/lock/SleepLock.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace amorella {

namespace {
int sleepLock = -1;
} // namespace

int TakeSleepLock()
{
    const char *text = std::getenv("XSS_SLEEP_LOCK_FD");
    if (!text)
        return sleepLock;
    int fd = -1;
    const char *end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, fd);
    unsetenv("XSS_SLEEP_LOCK_FD");
    if (error != std::errc() || rest != end || *text == '\0' || fd <= STDERR_FILENO)
        return sleepLock;
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
        return sleepLock;
    fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    if (fd != sleepLock)
        ReleaseSleepLock();
    sleepLock = fd;
    return sleepLock;
}

int SleepLockDescriptor()
{
    return sleepLock;
}

void ReleaseSleepLock()
{
    if (sleepLock < 0)
        return;
    close(sleepLock);
    sleepLock = -1;
}

} // namespace amorella
