// What a run shows under its scenes: Amorella.LockedBackdrop=black keeps the desktop off
// a protected run's screen, from the first frame on and with the prompt up; "copy" (the
// default) shows the copy of the desktop. An unprotected run, which any key ends, shows
// the copy whatever the key says.
#include "XvfbSession.h"

#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/keysym.h>

#include <fstream>

using namespace amorella::e2e;

namespace {

struct BackdropCase
{
    const char *name;
    const char *line; // in the settings, or nothing
    bool protectedRun;
    bool desktop; // shown under the scenes
};

void PrintTo(const BackdropCase &c, std::ostream *out)
{
    *out << c.name;
}

class LockedBackdropTest : public XvfbTest, public testing::WithParamInterface<BackdropCase>
{
};

TEST_P(LockedBackdropTest, ShowsTheCopyOrBlack)
{
    const BackdropCase c = GetParam();
    XvfbSession &s = startSession();
    const QImage desktop = s.paintDesktop();
    const std::filesystem::path ini = s.configDir() / "amorella" / "CONTROL.INI";
    std::filesystem::create_directories(ini.parent_path());
    {
        std::ofstream out(ini);
        out << "[Screen Saver.Quillmere]\nAmorella.Speed=20\n" << c.line;
        if (c.protectedRun)
            out << "Password=" << amorella::EncodePassword(amorella::MakeVerifier("Secret").value())
                << "\n";
    }
    Process &run = s.launch({"/s"});
    const auto covered = [&](const TopLevel &w) { return w.geometry == s.screenRect(); };
    ASSERT_TRUE(c.protectedRun ? s.waitForLockWindow(covered) : s.waitForTopLevel(covered))
        << run.log();

    const int all = s.width() * s.height();
    if (c.desktop) {
        EXPECT_TRUE(waitUntil([&] { return exactShare(s.grabScreen(), desktop) > 0.5; }))
            << exactShare(s.grabScreen(), desktop) << "\n"
            << run.log();
    } else {
        // From the first look on: the scenes come, the desktop never does.
        for (int i = 0; i < 10; ++i) {
            const QImage screen = s.grabScreen();
            EXPECT_LT(exactShare(screen, desktop), 0.02)
                << i << " " << saveArtifactImage(screen, "shown");
            EXPECT_GT(blackPixels(screen), all / 2) << i;
            sleepFor(150ms);
        }
        EXPECT_TRUE(waitUntil([&] { return blackPixels(s.grabScreen()) < all; })) << "no scenes\n"
                                                                                  << run.log();
    }
    s.tapKey(XK_space);
    if (c.protectedRun) {
        ASSERT_TRUE(s.waitForLockWindow([](const TopLevel &w) {
            return w.name == "Screen Saver Password";
        })) << run.log();
        sleepFor(300ms);
        if (!c.desktop) {
            EXPECT_LT(exactShare(s.grabScreen(), desktop), 0.02)
                << saveArtifactImage(s.grabScreen(), "prompt");
        }
        s.typeText("Secret");
        s.tapKey(XK_Return);
    }
    EXPECT_EQ(run.waitForExit(), 0) << run.log();
    EXPECT_TRUE(s.waitForScreen(desktop));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LockedBackdropTest,
    testing::Values(BackdropCase{"ProtectedByDefault", "", true, true},
                    BackdropCase{"ProtectedCopy", "Amorella.LockedBackdrop=copy\n", true, true},
                    BackdropCase{"ProtectedBlack", "Amorella.LockedBackdrop=Black\n", true, false},
                    BackdropCase{"UnprotectedBlack", "Amorella.LockedBackdrop=black\n", false,
                                 true}),
    [](const testing::TestParamInfo<BackdropCase> &param) { return param.param.name; });

} // namespace
