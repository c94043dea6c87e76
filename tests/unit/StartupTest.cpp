#include "platform/InstanceLock.h"
#include "shell/SaverStartup.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace amorella;

TEST(StartupTest, CommandLinesThatRunTheSaver)
{
    for (const char *line : {"/s", "/S", "/s 20", "/SAVE", "/s/c"})
        EXPECT_TRUE(IsSaverCommandLine(line)) << line;
    for (const char *line : {"", "/", "/c", "/C:12", "/p", "s", "-s", " /s", "\\s"})
        EXPECT_FALSE(IsSaverCommandLine(line)) << line;
}

TEST(StartupTest, LockFileNameKeepsToSafeCharacters)
{
    EXPECT_EQ(InstanceLockPath(":0"), "amorella-_0.lock");
    EXPECT_EQ(InstanceLockPath("host:10.0"), "amorella-host_10.0.lock");
    EXPECT_EQ(InstanceLockPath("../../etc/x"), "amorella-.._.._etc_x.lock");
    EXPECT_NE(InstanceLockPath(":1"), InstanceLockPath(":2"));
}

TEST(StartupTest, OneCopyPerDisplay)
{
    std::string dir = ::testing::TempDir() + "amorella-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("DISPLAY", ":77", 1);
    ReleaseInstanceLock();
    ASSERT_TRUE(AcquireInstanceLock());

    // Another process on the same display is refused; on another display it is not.
    auto childAcquires = [](const char *display) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display, 1);
            ReleaseInstanceLock(); // forget the parent's descriptor, keep its lock
            _exit(AcquireInstanceLock() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childAcquires(":77"));
    EXPECT_TRUE(childAcquires(":78"));

    ReleaseInstanceLock();
    EXPECT_TRUE(childAcquires(":77"));
    std::filesystem::remove_all(dir);
}
