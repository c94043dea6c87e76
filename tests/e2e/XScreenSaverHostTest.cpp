// The saver as XScreenSaver's daemon runs it: picked in ~/.xscreensaver, started on
// -activate in the daemon's own window, started anew on -cycle and ended on -deactivate.
// The scenes play over the desktop picture the daemon keeps only where its
// grabDesktopImages allows it (in ~/.xscreensaver, else in Debian's app-defaults, where it
// is False); else on black.
#include "XvfbSession.h"

#include <fstream>
#include <unistd.h>

using namespace amorella::e2e;
namespace fs = std::filesystem;

namespace {

constexpr QPoint kStart(200, 150);

// Whether a process runs whose command line begins with the program.
bool isRunning(const fs::path &program)
{
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = readFile(entry.path() / "cmdline");
        if (cmdline.rfind(program.string() + '\0', 0) == 0)
            return true;
    }
    return false;
}

struct GrabCase
{
    const char *line; // in ~/.xscreensaver
    bool desktop;     // shown under the scenes
};

void PrintTo(const GrabCase &c, std::ostream *out)
{
    *out << "'" << c.line << "'";
}

class XScreenSaverHostTest : public XvfbTest, public testing::WithParamInterface<GrabCase>
{
protected:
    void TearDown() override
    {
        XvfbTest::TearDown();
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    // The daemon refuses to run as root, so a root suite runs it, and the saver it
    // starts, as nobody, from a folder nobody can read.
    std::vector<std::string> asUser(std::vector<std::string> command)
    {
        std::vector<std::string> line;
        if (geteuid() == 0)
            line = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        line.insert(line.end(),
                    {"/usr/bin/env", "HOME=" + home_.string(),
                     "XDG_CONFIG_HOME=" + (home_ / ".config").string(), "XDG_RUNTIME_DIR="});
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }

    int run(std::vector<std::string> command)
    {
        const std::vector<std::string> line = asUser(std::move(command));
        Process &p = session().launchProgram(
            line[0], std::vector<std::string>(line.begin() + 1, line.end()));
        return p.waitForExit().value_or(-1);
    }

    fs::path folder_;
    fs::path home_;
};

TEST_P(XScreenSaverHostTest, RunsFullScreenOnActivateAndEndsOnDeactivate)
{
    if (!fs::exists("/usr/bin/xscreensaver") || !fs::exists("/usr/bin/xscreensaver-command"))
        FAIL() << "XScreenSaver is not installed (Debian package xscreensaver; "
                  "scripts/setup.sh --tests installs it)";
    XvfbSession &s = startSession(800, 600);
    const QImage desktop = s.paintDesktop();
    s.warpPointer(kStart);

    std::string pattern = "/tmp/amorella-xscreensaver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    home_ = folder_ / "home";
    const fs::path saver = folder_ / "amorella";
    fs::permissions(folder_, fs::perms(0755));
    fs::copy_file(AMORELLA_BINARY, saver);
    fs::permissions(saver, fs::perms(0755));
    fs::create_directories(home_ / ".config");
    std::ofstream(home_ / ".xscreensaver")
        << "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nfade: False\n"
           "unfade: False\nsplash: False\ndpmsEnabled: False\n"
        << GetParam().line << "\nprograms: \"Amorella\" " << saver.string() << " --root \\n\n";
    if (geteuid() == 0) {
        for (const auto &entry : fs::recursive_directory_iterator(home_))
            ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(home_.c_str(), 65534, 65534), 0);
        if (run({"/bin/true"}) != 0)
            GTEST_SKIP() << "nobody cannot run programs here (a chroot under a private folder)";
    }

    // Verbose: it then logs how each run ended.
    const std::vector<std::string> daemon =
        asUser({"/usr/bin/xscreensaver", "-no-splash", "-verbose"});
    Process &xscreensaver =
        s.launchProgram(daemon[0], std::vector<std::string>(daemon.begin() + 1, daemon.end()));
    ASSERT_TRUE(waitUntil([&] {
        return run({"/usr/bin/xscreensaver-command", "-version"}) == 0;
    })) << xscreensaver.log();

    ASSERT_EQ(run({"/usr/bin/xscreensaver-command", "-activate"}), 0) << xscreensaver.log();
    ASSERT_TRUE(waitUntil([&] { return isRunning(saver); })) << xscreensaver.log();
    // The daemon's window first shows black; the saver puts the daemon's screenshot of the
    // desktop in it, or leaves it black, and plays the scenes over it.
    const int all = s.width() * s.height();
    if (GetParam().desktop) {
        EXPECT_TRUE(waitUntil([&] {
            const double share = exactShare(s.grabScreen(), desktop);
            return share > 0.5 && share < 0.999;
        })) << exactShare(s.grabScreen(), desktop)
            << "; " << xscreensaver.log();
    } else {
        EXPECT_TRUE(waitUntil([&] {
            const int black = blackPixels(s.grabScreen());
            return black > all / 2 && black < all;
        })) << blackPixels(s.grabScreen())
            << "; " << xscreensaver.log();
        // Never a piece of the desktop, from the first frame to the scenes well under way:
        // two seconds of frames, any of which could show it.
        double share = 0;
        EXPECT_FALSE(waitUntil(
            [&] { return (share = exactShare(s.grabScreen(), desktop)) >= 0.02; }, 2s, 200ms))
            << share;
    }
    EXPECT_EQ(s.pointer(), kStart);

    // A cycle ends the run and starts the next one, and the daemon tells how the first
    // ended: from its signal, as its own display modes end.
    ASSERT_EQ(run({"/usr/bin/xscreensaver-command", "-cycle"}), 0) << xscreensaver.log();
    const std::string ended = "(" + saver.string() + ") exited ";
    ASSERT_TRUE(waitUntil([&] { return xscreensaver.log().find(ended) != std::string::npos; }))
        << xscreensaver.log();
    EXPECT_NE(xscreensaver.log().find(ended + "normally with SIGTERM"), std::string::npos)
        << xscreensaver.log();

    ASSERT_EQ(run({"/usr/bin/xscreensaver-command", "-deactivate"}), 0) << xscreensaver.log();
    EXPECT_TRUE(waitUntil([&] { return !isRunning(saver); }, 5s)) << xscreensaver.log();
    EXPECT_TRUE(s.waitForScreen(desktop));
}

INSTANTIATE_TEST_SUITE_P(GrabDesktopImages, XScreenSaverHostTest,
                         testing::Values(GrabCase{"grabDesktopImages: True", true},
                                         GrabCase{"grabDesktopImages:\tFalse", false},
                                         // Debian's app-defaults say False.
                                         GrabCase{"", false}),
                         [](const testing::TestParamInfo<GrabCase> &param) {
                             return std::string(param.param.desktop ? "Desktop" : "Black") +
                                    (*param.param.line ? "" : "ByDefault");
                         });

} // namespace
