#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace amorella::test {

// Whether this process reads a file its mode forbids: root does, unless it has given up
// the capabilities for it (as the unprivileged run of the suite does where it cannot
// switch to another user).
inline bool IgnoresFileModes()
{
    std::string path = ::testing::TempDir() + "amorella-mode-XXXXXX";
    const int created = mkstemp(path.data());
    if (created < 0)
        return false;
    close(created);
    chmod(path.c_str(), 0);
    const int opened = open(path.c_str(), O_RDONLY);
    if (opened >= 0)
        close(opened);
    unlink(path.c_str());
    return opened >= 0;
}

} // namespace amorella::test
