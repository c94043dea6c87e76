// The saver as xsecurelock runs it: XSECURELOCK_SAVER=saver_amorella xsecurelock, with the
// installed script in xsecurelock's helper folder. The screen is locked with the scenes
// playing on black, and xsecurelock's own prompt and authentication end the lock.
#include "XvfbSession.h"

#include <X11/keysym.h>

#include <fstream>

using namespace amorella::e2e;
namespace fs = std::filesystem;

namespace {

const fs::path kHelpers = "/usr/libexec/xsecurelock";

// A process started, directly or not, by the given one whose command line holds the text,
// or 0.
pid_t DescendantWith(pid_t parent, const std::string &text)
{
    for (pid_t child : childrenOf(parent)) {
        if (commandLineOf(child).find(text) != std::string::npos)
            return child;
        if (const pid_t found = DescendantWith(child, text))
            return found;
    }
    return 0;
}

class XSecureLockHostTest : public XvfbTest
{
};

TEST_F(XSecureLockHostTest, LocksWithTheScenesAndEndsByItsOwnAuthentication)
{
    for (const fs::path &program :
         {fs::path("/usr/bin/xsecurelock"), kHelpers / "auth_x11", kHelpers / "saver_multiplex"})
        if (!fs::exists(program))
            FAIL() << program << " is missing (scripts/setup.sh installs xsecurelock)";
    XvfbSession &s = startSession();
    const QImage desktop = s.paintDesktop();
    if (s.launchProgram("/usr/bin/unshare", {"-m", "/bin/true"}).waitForExit() != 0)
        GTEST_SKIP() << "no private mount namespace here (it needs root)";

    // xsecurelock's helper folder as an install into another prefix leaves it: the
    // script linked in beside xsecurelock's own helpers, the program beside the script.
    const fs::path prefix = s.tempDir() / "prefix";
    const fs::path helpers = s.tempDir() / "helpers";
    fs::create_directories(prefix / "libexec" / "xsecurelock");
    fs::create_directories(prefix / "bin");
    fs::copy(kHelpers, helpers, fs::copy_options::recursive);
    fs::copy_file(AMORELLA_XSECURELOCK_SAVER,
                  prefix / "libexec" / "xsecurelock" / "saver_amorella");
    fs::create_symlink(AMORELLA_BINARY, prefix / "bin" / "amorella");
    fs::create_symlink(prefix / "libexec" / "xsecurelock" / "saver_amorella",
                       helpers / "saver_amorella");
    // An authentication protocol module of the test's own, in place of PAM's: it asks for
    // a password as authproto_pam does and takes only "secret".
    const fs::path authproto = helpers / "authproto_amorellatest";
    std::ofstream(authproto) << "#!/bin/sh\n"
                                "printf 'P 9\\nPassword:\\n'\n"
                                "read -r kind length\n"
                                "read -r reply\n"
                                "[ \"$kind\" = p ] && [ \"$reply\" = secret ]\n";
    fs::permissions(authproto, fs::perms(0755));

    Process &lock = s.launchProgram(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c", "mount --bind \"$0\" " + kHelpers.string() + " && exec xsecurelock",
         helpers.string()},
        {"XSECURELOCK_SAVER=saver_amorella", "XSECURELOCK_AUTHPROTO=authproto_amorellatest"});
    const std::string saver =
        (prefix / "libexec" / "xsecurelock").string() + "/../../bin/amorella --root";
    pid_t scenes = 0;
    ASSERT_TRUE(waitUntil([&] { return (scenes = DescendantWith(lock.pid(), saver)) != 0; }))
        << lock.log();
    EXPECT_TRUE(waitUntil([&] {
        return s.keyboardGrabbedElsewhere() && s.pointerGrabbedElsewhere();
    })) << lock.log();

    // The scenes come, on black; the desktop never shows.
    const int all = s.width() * s.height();
    EXPECT_TRUE(waitUntil([&] {
        const int black = blackPixels(s.grabScreen());
        return black > all / 2 && black < all;
    })) << saveArtifactImage(s.grabScreen(), "locked")
        << "\n"
        << lock.log();
    // A second and a half of frames, any of which could show it.
    double share = 0;
    EXPECT_FALSE(waitUntil([&] { return (share = exactShare(s.grabScreen(), desktop)) >= 0.02; },
                           1500ms, 150ms))
        << share;

    // A key brings xsecurelock's prompt, which the scenes do not end; the password does.
    s.tapKey(XK_space);
    ASSERT_TRUE(waitUntil([&] { return DescendantWith(lock.pid(), "auth_x11") != 0; }))
        << lock.log();
    // The prompt does not end the lock: a while in which it would.
    EXPECT_FALSE(waitUntil([&] { return !lock.isRunning(); }, 500ms)) << lock.log();
    EXPECT_TRUE(s.keyboardGrabbedElsewhere());
    s.typeText("secret");
    s.tapKey(XK_Return);
    EXPECT_EQ(lock.waitForExit(), 0) << lock.log();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(scenes)); }))
        << lock.log();
    EXPECT_TRUE(s.waitForScreen(desktop));
}

} // namespace
