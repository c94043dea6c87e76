// The options dialog started from the command line, driven by real keys and clicks:
// OK writes CONTROL.INI, Cancel and Esc leave it alone.
#include "XvfbSession.h"

#include <X11/keysym.h>

#include <string>

using namespace amorella::e2e;

class OptionsDialogE2ETest : public XvfbTest
{
protected:
    // Starts the options from the command line and waits for the window.
    TopLevel openOptions(XvfbSession &s, Process *&process)
    {
        s.paintDesktop({.withWindow = false});
        process = &s.launch({"/c"});
        const auto options = s.waitForTopLevel(isOptions);
        EXPECT_TRUE(options) << describe(s.topLevels()) << "\n" << process->log();
        return options.value_or(TopLevel{});
    }

    void altKey(XKeySym key)
    {
        session().pressKey(XK_Alt_L);
        session().tapKey(key);
        session().releaseKey(XK_Alt_L);
    }

    // Speed to the end of the scroll bar, "Loves me" chosen.
    void changeSpeedAndMode()
    {
        altKey(XK_s);
        session().tapKey(XK_End);
        altKey(XK_l);
        sleepFor(300ms); // the access key clicks after a short animation
    }

    std::filesystem::path ini() { return session().configDir() / "amorella" / "CONTROL.INI"; }
};

TEST_F(OptionsDialogE2ETest, CentredWithTheDesignSize)
{
    XvfbSession &s = startSession(640, 480);
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    // 328 x 177 pixels, centred with the frame of the old window system counted.
    EXPECT_EQ(options.geometry, QRect(320 - 168, 240 - 103, 328, 177));
    s.closeWindow(options.id);
    EXPECT_EQ(process->waitForExit(), 0) << process->log();
    EXPECT_FALSE(std::filesystem::exists(ini()));
}

TEST_F(OptionsDialogE2ETest, OkClickedWritesTheSettings)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    const TopLevel options = openOptions(s, process);
    ASSERT_NE(options.id, 0u);
    changeSpeedAndMode();
    // The middle of "OK": 2790, 2235, 945 x 300 twips.
    s.warpPointer(options.geometry.topLeft() + QPoint(186 + 31, 149 + 10));
    s.clickButton(1);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
    const std::string stored = readFile(ini());
    EXPECT_NE(stored.find("[Screen Saver.Quillmere]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Speed=100\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Mode=0\n"), std::string::npos) << stored;
    // The box was off: the password is stored as the empty one.
    EXPECT_NE(stored.find("Password="), std::string::npos) << stored;
}

TEST_F(OptionsDialogE2ETest, EnterPressesOk)
{
    XvfbSession &s = startSession();
    Process *process = nullptr;
    ASSERT_NE(openOptions(s, process).id, 0u);
    changeSpeedAndMode();
    s.tapKey(XK_Return);
    ASSERT_EQ(process->waitForExit(), 0) << process->log();
    const std::string stored = readFile(ini());
    EXPECT_NE(stored.find("Amorella.Speed=100\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Amorella.Mode=0\n"), std::string::npos) << stored;
}

TEST_F(OptionsDialogE2ETest, CancelAndEscWriteNothing)
{
    for (const bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Cancel");
        XvfbSession &s = startSession();
        Process *process = nullptr;
        const TopLevel options = openOptions(s, process);
        ASSERT_NE(options.id, 0u);
        changeSpeedAndMode();
        if (byEsc) {
            s.tapKey(XK_Escape);
        } else {
            s.warpPointer(options.geometry.topLeft() + QPoint(253 + 31, 149 + 10));
            s.clickButton(1);
        }
        ASSERT_EQ(process->waitForExit(), 0) << process->log();
        EXPECT_FALSE(std::filesystem::exists(ini())) << readFile(ini());
    }
}
