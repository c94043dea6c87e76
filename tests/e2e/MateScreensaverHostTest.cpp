// The saver as MATE's screen-saver daemon runs it: found through the installed entry,
// started on --activate in the daemon's window, and ended on --deactivate.
#include "XvfbSession.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace amorella::e2e;
namespace fs = std::filesystem;

namespace {

constexpr QPoint kStart(300, 200);
// MATE runs only programs in its engine folders, so the test puts the binary there in a
// mount namespace of the daemon's own.
const fs::path kEngineFolder = "/usr/libexec/xscreensaver";

bool saverRuns()
{
    const std::string command = (kEngineFolder / "amorella").string() + '\0';
    for (const auto &entry : fs::directory_iterator("/proc"))
        if (readFile(entry.path() / "cmdline").rfind(command, 0) == 0)
            return true;
    return false;
}

int nonBlackPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) != 0;
    return count;
}

class MateScreensaverHostTest : public XvfbTest
{
protected:
    int run(const std::vector<std::string> &command)
    {
        Process &p = session().launchProgram(
            command[0], std::vector<std::string>(command.begin() + 1, command.end()), env_);
        return p.waitForExit().value_or(-1);
    }

    std::vector<std::string> env_;
};

TEST_F(MateScreensaverHostTest, RunsFromItsEntryOnActivateAndEndsOnDeactivate)
{
    for (const char *program : {"/usr/bin/mate-screensaver", "/usr/bin/mate-screensaver-command",
                                "/usr/bin/dbus-daemon", "/usr/bin/gsettings"})
        if (!fs::exists(program))
            FAIL() << program << " is missing (scripts/setup.sh --tests installs mate-screensaver)";
    XvfbSession &s = startSession(800, 600);
    const QImage desktop = s.paintDesktop();
    s.warpPointer(kStart);
    env_ = {};

    if (run({"/usr/bin/unshare", "-m", "/bin/true"}) != 0 || !fs::is_directory(kEngineFolder))
        GTEST_SKIP() << "no private mount namespace here (it needs root), or no " << kEngineFolder;
    const fs::path hacks = s.tempDir() / "hacks";
    fs::create_directories(hacks);
    fs::copy_file(AMORELLA_BINARY, hacks / "amorella");

    // The entry as a /usr install has it; the build's own names the build's prefix.
    std::string entry = readFile(AMORELLA_SAVER_ENTRY);
    ASSERT_FALSE(entry.empty()) << AMORELLA_SAVER_ENTRY;
    entry = std::regex_replace(entry, std::regex("(Exec|TryExec)=\\S*/amorella"),
                               "$1=" + (kEngineFolder / "amorella").string());
    const fs::path data = s.tempDir() / "data";
    fs::create_directories(data / "applications" / "screensavers");
    std::ofstream(data / "applications" / "screensavers" / "amorella.desktop") << entry;

    const fs::path bus = s.tempDir() / "bus";
    env_ = {"XDG_DATA_HOME=" + data.string(), "GSETTINGS_BACKEND=keyfile",
            "XDG_CURRENT_DESKTOP=MATE", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string()};
    Process &dbus = s.launchProgram(
        "/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + bus.string()});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(bus); })) << dbus.log();
    ASSERT_EQ(run({"/usr/bin/gsettings", "set", "org.mate.screensaver", "mode", "single"}), 0);
    ASSERT_EQ(run({"/usr/bin/gsettings", "set", "org.mate.screensaver", "themes",
                   "['screensavers-amorella']"}),
              0);
    ASSERT_EQ(run({"/usr/bin/gsettings", "set", "org.mate.screensaver", "lock-enabled", "false"}),
              0);

    Process &daemon = s.launchProgram(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c",
         "mount --bind \"$0\" " + kEngineFolder.string() + " && exec mate-screensaver --no-daemon",
         hacks.string()},
        env_);
    ASSERT_TRUE(waitUntil([&] {
        return run({"/usr/bin/mate-screensaver-command", "--query"}) == 0;
    })) << daemon.log();
    ASSERT_EQ(run({"/usr/bin/mate-screensaver-command", "--activate"}), 0) << daemon.log();
    ASSERT_TRUE(waitUntil([&] { return saverRuns(); })) << daemon.log();
    // MATE keeps no picture of the desktop, and its window is black by the time the saver
    // starts: the scenes play on black.
    EXPECT_TRUE(waitUntil([&] { return nonBlackPixels(s.grabScreen()) > 2000; })) << daemon.log();
    EXPECT_EQ(s.pointer(), kStart);

    ASSERT_EQ(run({"/usr/bin/mate-screensaver-command", "--deactivate"}), 0) << daemon.log();
    EXPECT_TRUE(waitUntil([] { return !saverRuns(); }, 5s)) << daemon.log();
    EXPECT_TRUE(s.waitForScreen(desktop));
}

} // namespace
