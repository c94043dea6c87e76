// One saver per user and display, however the display is spelt and wherever the
// runtime folder points.
#include "XvfbSession.h"

#include "platform/files/InstanceLock.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace amorella::e2e;

namespace {

enum class Runtime { Own, None, Shared };

struct SingleCopyCase
{
    const char *name;
    const char *first;  // the display's spelling after the host: ":N" + first
    const char *second; // likewise for the second copy
    const char *host;   // in front of the colon for the second copy
    Runtime runtime;
};

void PrintTo(const SingleCopyCase &c, std::ostream *out)
{
    *out << c.name;
}

class SingleCopyTest : public XvfbTest, public testing::WithParamInterface<SingleCopyCase>
{
protected:
    // The saver started through env, so that DISPLAY and the runtime folder replace the
    // session's own.
    Process &launchSaver(const std::string &display)
    {
        XvfbSession &s = session();
        std::vector<std::string> args;
        if (runtime_.empty())
            args = {"-u", "XDG_RUNTIME_DIR"};
        else
            args = {"XDG_RUNTIME_DIR=" + runtime_};
        args.insert(args.end(), {"DISPLAY=" + display, AMORELLA_BINARY, "/s"});
        return s.launchProgram("/usr/bin/env", args);
    }

    std::string runtime_;
};

bool isSaver(const XvfbSession &s, const TopLevel &top)
{
    return top.overrideRedirect && top.geometry == s.screenRect();
}

} // namespace

TEST_P(SingleCopyTest, SecondCopyEndsAtOnceAndFirstRunsOn)
{
    const SingleCopyCase &c = GetParam();
    XvfbSession &s = startSession();
    s.paintDesktop();
    const std::string number = s.displayName().substr(s.displayName().rfind(':') + 1);

    int blocker = -1;
    if (c.runtime == Runtime::Own) {
        runtime_ = s.runtimeDir().string();
    } else if (c.runtime == Runtime::Shared) {
        // A folder everyone may write into, where another account holds a lock file under
        // the name this display's would have.
        runtime_ = (s.tempDir() / "shared-run").string();
        std::filesystem::create_directories(runtime_);
        chmod(runtime_.c_str(), 01777);
        char machine[256] = {};
        gethostname(machine, sizeof machine - 1);
        const std::string name = amorella::InstanceLockName(":" + number, machine);
        blocker = open((runtime_ + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(blocker, 0);
        ASSERT_EQ(flock(blocker, LOCK_EX | LOCK_NB), 0);
    }

    Process &first = launchSaver(":" + number + c.first);
    const auto window = s.waitForTopLevel([&](const TopLevel &top) { return isSaver(s, top); });
    ASSERT_TRUE(window) << describe(s.topLevels()) << "\n" << first.log();
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); })) << first.log();

    s.clearMapLog();
    Process &second = launchSaver(std::string(c.host) + ":" + number + c.second);
    EXPECT_EQ(second.waitForExit(), 0) << second.log();
    EXPECT_TRUE(s.mappedSinceClear().empty()) << "the second copy mapped a window";
    ASSERT_TRUE(first.isRunning()) << first.log();
    EXPECT_TRUE(s.findTopLevel([&](const TopLevel &top) { return top.id == window->id; }));

    s.tapKey(XK_a);
    EXPECT_EQ(first.waitForExit(), 0) << first.log();
    if (blocker >= 0)
        close(blocker);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SingleCopyTest,
    testing::Values(SingleCopyCase{"ScreenNumberAdded", "", ".0", "", Runtime::Own},
                    SingleCopyCase{"UnixHostNamed", ".0", "", "unix", Runtime::Own},
                    SingleCopyCase{"NoRuntimeFolder", "", ".0", "", Runtime::None},
                    SingleCopyCase{"SharedRuntimeFolder", "", ".0", "", Runtime::Shared}),
    [](const testing::TestParamInfo<SingleCopyCase> &param) { return param.param.name; });
