// Runs in a window that another client made, as screen-saver managers start their
// savers: the scenes stay inside it, and the rest of the display is left alone.
#include "XvfbSession.h"

#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <fstream>

using namespace amorella::e2e;

namespace {

constexpr QPoint kStart(123, 77);
constexpr unsigned kPaneColour = 0x336699;

std::string hexId(XWindow window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Pixels of the area that are not the colour.
int pixelsOtherThan(const QImage &image, const QRect &area, unsigned rgb)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) != rgb;
    return count;
}

QImage withArea(QImage image, const QRect &area, const QImage &inside)
{
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            image.setPixel(area.x() + x, area.y() + y, inside.pixel(x, y));
    return image;
}

class HostedRunTest : public XvfbTest
{
protected:
    // A desktop with the pointer on kStart; stored settings that play no scene, unless
    // the command line chooses one.
    XvfbSession &startDesktop(int width, int height, int depth = 24)
    {
        XvfbSession &s = startSession(width, height, depth);
        std::filesystem::create_directories(s.configDir() / "amorella");
        std::ofstream(s.configDir() / "amorella" / "CONTROL.INI")
            << "[Screen Saver.Quillmere]\nAmorella.Mode=1.5\nAmorella.Speed=50\n";
        desktop_ = s.paintDesktop();
        s.warpPointer(kStart);
        return s;
    }

    QImage desktop_;
};

struct HostCase
{
    std::string name;
    std::vector<std::string> args; // "{id}" stands for the window
    bool idInEnvironment;
    int depth = 24;
};

std::string caseName(const testing::TestParamInfo<HostCase> &param)
{
    return param.param.name;
}

class HostedCommandLineTest : public HostedRunTest, public testing::WithParamInterface<HostCase>
{
};

// With no scene to play, the window shows exactly the desktop picture the manager left
// on it: nothing of the saver's own appears, and the pointer stays.
TEST_P(HostedCommandLineTest, ShowsTheManagersScreenshotInItsWindow)
{
    XvfbSession &s = startDesktop(640, 480, GetParam().depth);
    const XWindow host = s.mapForeignWindow(s.screenRect(), 0x000000, true);
    s.setScreenshot(host, desktop_);
    ASSERT_EQ(pixelsOtherThan(s.grabScreen(), s.screenRect(), 0x000000), 0);
    s.clearMapLog();

    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args)
        args.push_back(arg == "{id}" ? hexId(host) : arg);
    std::vector<std::string> env;
    if (GetParam().idInEnvironment)
        env.push_back("XSCREENSAVER_WINDOW=" + std::to_string(host));
    Process &saver = s.launch(args, env);

    EXPECT_TRUE(s.waitForScreen(desktop_)) << saver.log();
    EXPECT_TRUE(s.mappedSinceClear().empty()) << describe(s.topLevels());
    EXPECT_EQ(s.pointer(), kStart);
    EXPECT_TRUE(saver.isRunning()) << saver.log();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostedCommandLineTest,
    testing::Values(HostCase{"WindowId", {"--window-id", "{id}"}, false},
                    HostCase{"OneDashWindowId", {"-window-id", "{id}"}, false},
                    HostCase{"RootInEnvironment", {"--root"}, true},
                    HostCase{"SlashSInEnvironment", {"/s"}, true},
                    HostCase{"WindowIdAt16Bits", {"--window-id", "{id}"}, false, 16}),
    caseName);

// A preview pane: the scenes play inside it, everything outside stays as it was, input
// belongs to whoever takes it and does not end the run; SIGTERM does, at once.
TEST_F(HostedRunTest, PlaysInAPreviewPaneAndLeavesTheRestAlone)
{
    XvfbSession &s = startDesktop(800, 600);
    const QRect pane(400, 300, 320, 240);
    const XWindow host = s.mapForeignWindow(pane, kPaneColour, false);
    QImage paneFill(pane.size(), QImage::Format_RGB32);
    paneFill.fill(0xff000000 | kPaneColour);
    const QImage before = withArea(desktop_, pane, paneFill);
    ASSERT_TRUE(s.waitForScreen(before));
    s.clearMapLog();

    Process &saver = s.launch({"--window-id", hexId(host), "--mode", "1", "--speed", "60"});
    ASSERT_TRUE(waitUntil([&] { return pixelsOtherThan(s.grabScreen(), pane, kPaneColour) > 300; }))
        << "no scene in the pane; " << saver.log();

    const QImage during = s.grabScreen();
    EXPECT_TRUE(sameImage(withArea(during, pane, paneFill), before)) << "drawn outside the pane";
    EXPECT_TRUE(s.mappedSinceClear().empty()) << describe(s.topLevels());
    EXPECT_EQ(s.pointer(), kStart);

    // Another client can take the input, and input does not end the run.
    EXPECT_FALSE(s.keyboardGrabbedElsewhere());
    EXPECT_FALSE(s.pointerGrabbedElsewhere());
    EXPECT_NO_THROW(s.holdInput());
    s.releaseHeldInput();
    s.movePointerBy(40, 25);
    s.tapKey(XK_space);
    s.clickButton(1);
    // A run the input ended would be gone within the while.
    EXPECT_FALSE(waitUntil([&] { return !saver.isRunning(); }, 500ms)) << saver.log();

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(saver.pid(), SIGTERM);
    // Ended by the signal itself, as a manager expects of its display modes.
    EXPECT_EQ(saver.waitForExit(5s), 128 + SIGTERM) << saver.log();
    EXPECT_EQ(saver.endSignal(), SIGTERM);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    RecordProperty("sigterm_to_exit_ms", int(took.count()));
    EXPECT_TRUE(sameImage(withArea(s.grabScreen(), pane, paneFill), before))
        << "the run left something outside the pane";
}

TEST_F(HostedRunTest, EndsWhenItsWindowGoesAway)
{
    XvfbSession &s = startDesktop(640, 480);
    const XWindow host = s.mapForeignWindow(QRect(50, 50, 200, 150), kPaneColour, false);
    Process &saver = s.launch({"--window-id", std::to_string(host), "--mode", "0"});
    ASSERT_TRUE(waitUntil([&] {
        return pixelsOtherThan(s.grabScreen(), QRect(50, 50, 200, 150), kPaneColour) > 0;
    })) << saver.log();
    s.destroyWindow(host);
    EXPECT_EQ(saver.waitForExit(5s), 0) << saver.log();
}

// A window that grows keeps the scenes to its new size once the running scene ends.
TEST_F(HostedRunTest, FollowsItsWindowWhenResized)
{
    XvfbSession &s = startDesktop(800, 600);
    const XWindow host = s.mapForeignWindow(QRect(0, 0, 320, 240), 0x000000, true);
    s.setScreenshot(host, desktop_);
    Process &saver = s.launch({"--window-id", hexId(host), "--mode", "1", "--speed", "100"});
    // The pane shows the screenshot's part, scaled from the 640 x 480 scene.
    ASSERT_TRUE(waitUntil([&] {
        return pixelsOtherThan(s.grabScreen(), QRect(0, 0, 320, 240), 0x000000) > 320 * 240 / 2;
    })) << "nothing in the pane; "
        << saver.log();
    // Where the window grows, the old scene is first shown stretched (never exactly the
    // desktop); the next scene plays on the screenshot's whole screen, one to one.
    const QRect grown(320, 240, 480, 360);
    const QImage desktopThere = desktop_.copy(grown);
    s.resizeWindow(host, QSize(800, 600));
    ASSERT_TRUE(waitUntil([&] {
        return exactShare(s.grabScreen().copy(grown), desktopThere) < 0.5;
    })) << "the window's new part never showed the old scene";
    EXPECT_TRUE(
        waitUntil([&] { return exactShare(s.grabScreen().copy(grown), desktopThere) > 0.5; }, 40s))
        << exactShare(s.grabScreen().copy(grown), desktopThere) << "; " << saver.log();
    EXPECT_TRUE(saver.isRunning()) << saver.log();
}

// With no window given, the scenes play on the root, under every other window; when the
// run ends the root repaints its own background.
TEST_F(HostedRunTest, RunOnTheRootLeavesTheDesktopAsItWas)
{
    XvfbSession &s = startDesktop(640, 480);
    Process &saver = s.launch({"--root", "--mode", "1", "--speed", "60"});
    ASSERT_TRUE(waitUntil([&] { return exactShare(s.grabScreen(), desktop_) < 0.999; }))
        << saver.log();
    ::kill(saver.pid(), SIGHUP);
    EXPECT_EQ(saver.waitForExit(5s), 128 + SIGHUP) << saver.log();
    EXPECT_EQ(saver.endSignal(), SIGHUP);
    EXPECT_TRUE(s.waitForScreen(desktop_));
}

TEST_F(HostedRunTest, RefusesAWindowThatDoesNotExist)
{
    XvfbSession &s = startDesktop(320, 240);
    Process &saver = s.launch({"--window-id", "0x7ffffff"});
    EXPECT_EQ(saver.waitForExit(), 1);
    EXPECT_NE(saver.log().find("there is no window 0x7ffffff; the saver does not run"),
              std::string::npos)
        << saver.log();
}

} // namespace
