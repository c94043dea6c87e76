// The saver on desktops other than a bare 24-bit server at scale 1: Qt scaling its
// coordinates, screens of other colour depths, and the mouse wheel.
#include "XvfbSession.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>

#include <fstream>
#include <string>
#include <vector>

using namespace amorella::e2e;

namespace {

constexpr QPoint kStart(123, 77);

class RealDesktopTest : public XvfbTest
{
protected:
    // A session with the desktop painted and the pointer on kStart; mode is the scene
    // setting (a fraction matches no scene, so the desktop copy stays alone on screen).
    XvfbSession &startDesktop(int width, int height, int depth, const char *mode,
                              const std::string &resources = {})
    {
        XvfbSession &s = startSession(width, height, depth);
        if (!resources.empty())
            s.mergeResources(resources);
        setMode(mode);
        desktop_ = s.paintDesktop();
        EXPECT_TRUE(sameImage(s.grabScreen(), desktop_)) << "the desktop did not read back";
        s.warpPointer(kStart);
        return s;
    }

    void setMode(const char *mode)
    {
        const std::filesystem::path folder = session().configDir() / "amorella";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "CONTROL.INI")
            << "[Screen Saver.Quillmere]\nAmorella.Mode=" << mode << "\nAmorella.Speed=20\n";
    }

    // The window covers the screen exactly and shows the desktop pixel for pixel the moment
    // it maps; then the pointer is parked and the run goes on.
    void expectCoversDesktopAndRuns(Process &saver)
    {
        XvfbSession &s = session();
        const auto capture =
            s.captureOnMap([](const TopLevel &top) { return top.overrideRedirect; });
        ASSERT_TRUE(capture) << describe(s.topLevels()) << "\n" << saver.log();
        EXPECT_EQ(capture->window.geometry, s.screenRect());
        const testing::AssertionResult same = sameImage(capture->screen, desktop_);
        if (!same)
            saveArtifactImage(capture->screen, "on-map");
        EXPECT_TRUE(same) << "the moment the saver window appeared";
        ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            << "pointer at (" << s.pointer().x() << "," << s.pointer().y() << ")\n"
            << saver.log();
        sleepFor(750ms);
        ASSERT_TRUE(saver.isRunning()) << "the saver ended by itself:\n" << saver.log();
    }

    // A protected run's lock covers the screen with the desktop copy (from the Composite
    // overlay window, not among the top-levels); then the pointer is parked and it goes on.
    void expectLocksDesktopAndRuns(Process &saver)
    {
        XvfbSession &s = session();
        const auto lock =
            s.waitForLockWindow([](const TopLevel &top) { return top.name == "amorella"; });
        ASSERT_TRUE(lock) << describe(s.lockWindows()) << "\n" << saver.log();
        EXPECT_EQ(lock->geometry, s.screenRect());
        EXPECT_TRUE(s.waitForScreen(desktop_)) << "the lock does not show the desktop";
        ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); }))
            << "pointer at (" << s.pointer().x() << "," << s.pointer().y() << ")\n"
            << saver.log();
        sleepFor(750ms);
        ASSERT_TRUE(saver.isRunning()) << "the saver ended by itself:\n" << saver.log();
    }

    // Made to repaint nearly all of itself (all but the parked pixel's row and column, so
    // that no crossing events wake it), the window shows its copy of the desktop exactly.
    void expectRepaintsDesktop()
    {
        XvfbSession &s = session();
        s.flashOverlay(QRect(0, 0, s.width() - 1, s.height() - 1), 0xff00ff);
        EXPECT_TRUE(s.waitForScreen(desktop_)) << "once repainted";
    }

    void expectEndsAndRestores(Process &saver)
    {
        EXPECT_EQ(saver.waitForExit(), std::optional<int>(0)) << saver.log();
        EXPECT_TRUE(waitUntil([&] { return session().pointer() == kStart; }))
            << "pointer at (" << session().pointer().x() << "," << session().pointer().y() << ")";
    }

    QImage desktop_;
};

struct ScaleCase
{
    const char *name;
    std::string resources;
    std::vector<std::string> env;
    double ratio;
};

void PrintTo(const ScaleCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScaledDesktopTest : public RealDesktopTest, public testing::WithParamInterface<ScaleCase>
{
};

// Qt halves (or divides by 1.5) its coordinates; the window, the copy and the parked
// pointer stay in the server's pixels.
TEST_P(ScaledDesktopTest, CoversScreenShowsDesktopAndWakesOnOnePixel)
{
    XvfbSession &s = startDesktop(1280, 800, 24, "1.5", GetParam().resources);
    Process &saver = s.launch({"/s"}, GetParam().env);
    expectCoversDesktopAndRuns(saver);
    expectRepaintsDesktop();
    const std::optional<TopLevel> window =
        s.findTopLevel([](const TopLevel &top) { return top.overrideRedirect; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->geometry, s.screenRect());

    s.movePointerBy(-1, 0);
    expectEndsAndRestores(saver);
}

// The password dialog, which the prompt draws inside the lock, is drawn at the desktop's
// scale, whole on the screen.
TEST_P(ScaledDesktopTest, PasswordDialogFollowsScale)
{
    XvfbSession &s = startDesktop(1280, 800, 24, "1.5", GetParam().resources);
    std::ofstream(s.configDir() / "amorella" / "CONTROL.INI", std::ios::app)
        << "Password=" << amorella::EncodePassword(amorella::MakeVerifier("Secret").value())
        << "\n";
    Process &saver = s.launch({"/s"}, GetParam().env);
    expectLocksDesktopAndRuns(saver);
    s.tapKey(XK_a);
    const auto dialog = s.waitForLockWindow(
        [](const TopLevel &top) { return top.name == "Screen Saver Password"; });
    ASSERT_TRUE(dialog) << describe(s.lockWindows()) << "\n" << saver.log();
    // 4590 x 1410 twips at 15 to the pixel, scaled.
    const QSize expected(qRound(306 * GetParam().ratio), qRound(94 * GetParam().ratio));
    EXPECT_NEAR(dialog->geometry.width(), expected.width(), 1);
    EXPECT_NEAR(dialog->geometry.height(), expected.height(), 1);
    EXPECT_TRUE(s.screenRect().contains(dialog->geometry)) << describe(s.lockWindows());
    EXPECT_TRUE(saver.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledDesktopTest,
    testing::Values(ScaleCase{"XftDpi192", "Xft.dpi: 192\n", {}, 2.0},
                    ScaleCase{"QtScaleFactor2", "", {"QT_SCALE_FACTOR=2"}, 2.0},
                    ScaleCase{"XftDpi144", "Xft.dpi: 144\n", {}, 1.5}),
    [](const testing::TestParamInfo<ScaleCase> &c) { return std::string(c.param.name); });

class DepthTest : public RealDesktopTest, public testing::WithParamInterface<int>
{
};

// The desktop copy is exact at the screen's depth (a run without scenes), and a run with
// scenes draws them over it.
TEST_P(DepthTest, ShowsDesktopExactlyAndScenesOverIt)
{
    XvfbSession &s = startDesktop(640, 480, GetParam(), "1.5");
    Process &still = s.launch({"/s"});
    expectCoversDesktopAndRuns(still);
    expectRepaintsDesktop();
    s.clickButton(1);
    expectEndsAndRestores(still);

    setMode("2");
    s.warpPointer(kStart);
    Process &saver = s.launch({"/s"});
    expectCoversDesktopAndRuns(saver);
    QImage screen;
    const bool drawn = waitUntil(
        [&] {
            screen = s.grabScreen();
            return exactShare(screen, desktop_) < 0.999;
        },
        kLongWait, 100ms);
    if (!drawn)
        saveArtifactImage(screen, "scenes");
    EXPECT_TRUE(drawn) << "nothing but the desktop on screen";
    EXPECT_GT(exactShare(screen, desktop_), 0.8) << "the desktop copy is gone";

    s.clickButton(1);
    expectEndsAndRestores(saver);
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthTest, testing::Values(15, 16, 30),
                         [](const testing::TestParamInfo<int> &c) {
                             return "Depth" + std::to_string(c.param);
                         });

class WheelTest : public RealDesktopTest, public testing::WithParamInterface<unsigned>
{
};

// Buttons 4 and 5 turn the wheel up and down, 6 and 7 tilt it left and right.
TEST_P(WheelTest, WheelEndsUnprotectedRun)
{
    XvfbSession &s = startDesktop(640, 480, 24, "1.5");
    Process &saver = s.launch({"/s"});
    expectCoversDesktopAndRuns(saver);
    s.clickButton(GetParam());
    expectEndsAndRestores(saver);
}

INSTANTIATE_TEST_SUITE_P(Buttons, WheelTest, testing::Values(4u, 5u, 6u, 7u),
                         [](const testing::TestParamInfo<unsigned> &c) {
                             return "Button" + std::to_string(c.param);
                         });

} // namespace
