/*
 * Checks which command lines start the saver, how the lock file of a display is named and placed,
 * that a second process is refused the lock, and that a run without a desktop exits. The tests
 * work on real folders, whose modes they change, and on environment variables, which the lock code
 * reads. A held lock is process-wide state, so the locking test releases before it acquires and
 * forks children to play the other copy.
 */
#include "platform/files/InstanceLock.h"
#include "shell/SaverStartup.h"

#include "ScratchFolder.h"
#include "TestApplication.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace amorella;
using amorella::test::ScratchFolder;

TEST(StartupTest, CommandLinesThatRunTheSaver)
{
    // The letter's case and whatever follows it do not matter, so "/SAVE" and "/s/c" count as
    // "/s". The slash must come first: " /s" is refused.
    for (const char *line : {"/s", "/S", "/s 20", "/SAVE", "/s/c"})
        EXPECT_TRUE(IsSaverCommandLine(line)) << line;
    for (const char *line : {"", "/", "/c", "/C:12", "/p", "s", "-s", " /s", "\\s"})
        EXPECT_FALSE(IsSaverCommandLine(line)) << line;
}

TEST(StartupTest, LockNameNamesTheServerHoweverItIsSpelt)
{
    // The screen number is dropped and leading zeros go, so ":010.0" gives 10. An empty host and
    // "unix" both become the machine's name, here "box", while "localhost" stays as it is. Slashes
    // turn into underscores, so that no display text can lead out of the lock folder.
    const struct
    {
        const char *display;
        const char *name;
    } cases[] = {
        {":0", "amorella-box_0.lock"},
        {":0.0", "amorella-box_0.lock"},
        {":0.1", "amorella-box_0.lock"},
        {"unix:0.0", "amorella-box_0.lock"},
        {":00", "amorella-box_0.lock"},
        {":10", "amorella-box_10.lock"},
        {":010.0", "amorella-box_10.lock"},
        {"host:10.0", "amorella-host_10.lock"},
        {"localhost:0", "amorella-localhost_0.lock"},
        {"../../etc/x", "amorella-.._.._etc_x.lock"},
        {"a/b:1", "amorella-a_b_1.lock"},
        {":1/x", "amorella-box_1_x.lock"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InstanceLockName(c.display, "box"), c.name) << c.display;
    // Two machines may share one folder, so equal display numbers on them need different names.
    EXPECT_NE(InstanceLockName(":0", "one"), InstanceLockName(":0", "two"));
}

namespace {

// A folder that belongs to another user: one handed to nobody when we may, else the root.
std::string ForeignFolder(const ScratchFolder &scratch)
{
    // Only a privileged process may give a folder away; for others the call fails and the root
    // folder serves.
    if (chown(scratch.path().c_str(), 65534, 65534) == 0)
        return scratch.path();
    return "/";
}

} // namespace

TEST(StartupTest, LockGoesWhereOnlyThisUserCanWrite)
{
    ScratchFolder runtime("amorella-runtime"), foreign("amorella-foreign"), home("amorella-home");
    const std::string settings = home.path() + "/config/amorella";

    // Set outright, so that the result does not depend on the mode the folder was created with.
    chmod(runtime.path().c_str(), 0700);
    EXPECT_EQ(InstanceLockFolder(runtime.path().c_str(), settings), runtime.path());
    // The settings folder is made on the way, for this user only.
    for (const char *unfit :
         {static_cast<const char *>(nullptr), "", "relative/run", "/nonexistent/run"})
        EXPECT_EQ(InstanceLockFolder(unfit, settings), settings) << (unfit ? unfit : "unset");
    struct stat st = {};
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Each mode lets someone else write: 0770 the group, 0703 everybody else. The sticky bit in
    // 01777 does not make up for that.
    for (mode_t shared : {0777, 0770, 0703, 01777}) {
        chmod(runtime.path().c_str(), shared);
        EXPECT_EQ(InstanceLockFolder(runtime.path().c_str(), settings), settings)
            << std::oct << shared;
    }
    const std::string other = ForeignFolder(foreign);
    // Where the folder turns out to be our own after all, the case would prove nothing and is left
    // out.
    if (stat(other.c_str(), &st) == 0 && st.st_uid != geteuid()) {
        EXPECT_EQ(InstanceLockFolder(other.c_str(), settings), settings) << other;
    }
}

TEST(StartupTest, OneCopyPerDisplayWhateverItsSpelling)
{
    ScratchFolder runtime("amorella-lock"), home("amorella-home");
    chmod(runtime.path().c_str(), 0700);
    const std::string settings = home.path() + "/amorella";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("DISPLAY", ":77", 1);
    ReleaseInstanceLock();
    ASSERT_TRUE(AcquireInstanceLock(settings));

    // Another process on the same display is refused; on another display it is not.
    auto childAcquires = [&settings](const char *display, const char *runtimeFolder) {
        // The child starts with a copy of the parent's lock state, so it has to let go of that
        // before it can try for itself.
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display, 1);
            setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
            ReleaseInstanceLock(); // forget the parent's descriptor, keep its lock
            // The answer travels as the exit status. _exit skips exit handlers and the output
            // buffers copied from the parent, which would otherwise be written twice.
            _exit(AcquireInstanceLock(settings) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal counts as refused.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const char *run = runtime.path().c_str();
    EXPECT_FALSE(childAcquires(":77", run));
    EXPECT_FALSE(childAcquires(":77.0", run));
    EXPECT_FALSE(childAcquires("unix:77.1", run));
    EXPECT_TRUE(childAcquires(":78", run));
    ReleaseInstanceLock();
    // The same spelling succeeds once the parent has let go, so the refusals above came from its
    // lock.
    EXPECT_TRUE(childAcquires(":77.0", run));

    // Without a runtime folder the lock still holds, from the settings folder.
    setenv("XDG_RUNTIME_DIR", "", 1);
    ASSERT_TRUE(AcquireInstanceLock(settings));
    // The child needs the empty runtime folder too; given the other one it would compete for a
    // different file and succeed.
    EXPECT_FALSE(childAcquires(":77.0", ""));
    EXPECT_TRUE(std::filesystem::exists(settings));
    ReleaseInstanceLock();
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("DISPLAY");
}

// Without a desktop to copy (there is no X display here) a run must not stay up holding
// the screen: it ends with a failure code and says why.
TEST(StartupTest, RunThatCannotCopyTheDesktopEndsWithOneLine)
{
    // This style runs the test program again for the child, up to the statement below, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScratchFolder runtime("amorella-runtime"), home("amorella-home");
    chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    EXPECT_EXIT(
        {
            EnsureGuiApplication();
            SaverStartup("/s");
        },
        testing::ExitedWithCode(1),
        "^amorella: cannot copy the desktop; the saver does not run\n$");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
}
