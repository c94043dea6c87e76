/*
 * Checks how one boolean is read from xscreensaver's settings text, then which file decides it.
 * The user's own file wins when it names the setting, the app defaults come next, and false is the
 * answer when neither exists. The second test is one sequence: each expectation depends on what
 * the writes before it left in both files.
 */
#include "shell/XScreenSaverPrefs.h"
#include "ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace amorella;

TEST(XScreenSaverPrefsTest, BooleansAsXScreenSaverReadsThem)
{
    // An empty optional means the setting is not named, which differs from false: "maybe" or no
    // value at all still counts as named. In the "programs" case the name stands inside a
    // continued value, so it is no setting.
    const struct
    {
        const char *text;
        std::optional<bool> value;
    } cases[] = {
        {"grabDesktopImages:\tTrue\n", true},
        {"grabdesktopimages: on", true},
        {"  GrabDesktopImages :  YES \r\n", true},
        {"grabDesktopImages: False\n", false},
        {"grabDesktopImages: maybe\n", false},
        {"grabDesktopImages:\n", false},
        {"*grabDesktopImages:\tTrue\n", true},
        {"XScreenSaver.grabDesktopImages: true\n", true},
        {"XScreenSaver*grabDesktopImages: true\n", true},
        {"! *grabDesktopImages: True\n", std::nullopt},
        {"# grabDesktopImages: True\n", std::nullopt},
        {"; grabDesktopImages: True\n", std::nullopt},
        {"grabDesktopImagesX: True\nxgrabDesktopImages: True\n", std::nullopt},
        {"grabVideoFrames: True\n", std::nullopt},
        {"", std::nullopt},
        // The last line that names it counts; a continued line is one line.
        {"grabDesktopImages: False\ngrabDesktopImages: True\n", true},
        {"programs: \\\n  grabDesktopImages: True \\n\\\n  maze\n", std::nullopt},
        {"grabDesktopImages: \\\nTrue\n", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XScreenSaverBoolean(c.text, "grabDesktopImages"), c.value) << c.text;
}

TEST(XScreenSaverPrefsTest, OwnFileThenAppDefaultsThenFalse)
{
    test::ScratchFolder scratch("xscreensaver-prefs");
    const std::string home = scratch.path();
    const std::string appDefaults = home + "/XScreenSaver";
    // Opening the stream empties the file, and its end at the semicolon flushes the text before
    // the next check reads it.
    const auto write = [](const std::string &path, const std::string &text) {
        std::ofstream(path) << text;
    };
    EXPECT_FALSE(XScreenSaverGrabsDesktop(home, appDefaults));
    write(appDefaults, "*grabDesktopImages:\tTrue\n");
    EXPECT_TRUE(XScreenSaverGrabsDesktop(home, appDefaults));
    // The own file exists but does not name the setting, so the app defaults still decide.
    write(home + "/.xscreensaver", "mode: one\ntimeout: 0:10:00\n");
    EXPECT_TRUE(XScreenSaverGrabsDesktop(home, appDefaults));
    write(home + "/.xscreensaver", "mode: one\ngrabDesktopImages: False\n");
    EXPECT_FALSE(XScreenSaverGrabsDesktop(home, appDefaults));
    write(appDefaults, "*grabDesktopImages:\tFalse\n");
    write(home + "/.xscreensaver", "grabDesktopImages: True\n");
    EXPECT_TRUE(XScreenSaverGrabsDesktop(home, appDefaults));
    // The own file still says True here, but an empty home must not lead to it.
    EXPECT_FALSE(XScreenSaverGrabsDesktop("", appDefaults));
}
