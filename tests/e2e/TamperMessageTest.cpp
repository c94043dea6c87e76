// The tamper message, end to end: the options path reads a damaged password, the message
// box reports it once, and the key is stored again.
#include "XvfbSession.h"

#include <X11/keysym.h>

#include <fstream>
#include <string>

using namespace amorella::e2e;

namespace {

const std::string kAppTitle = "SCRNSAVE:Amorella";

} // namespace

class TamperMessageTest : public XvfbTest
{
};

TEST_F(TamperMessageTest, DamagedPasswordIsReportedOnceByTheOptionsPath)
{
    XvfbSession &s = startSession();
    const std::filesystem::path ini = s.configDir() / "amorella" / "CONTROL.INI";
    std::filesystem::create_directories(ini.parent_path());
    std::ofstream(ini) << "[Screen Saver.Quillmere]\nPassword=0123ABCD\n";
    s.paintDesktop({.withWindow = false});

    Process &first = s.launch({});
    const auto box = s.waitForTopLevel([](const TopLevel &top) { return top.name == kAppTitle; });
    ASSERT_TRUE(box) << describe(s.topLevels()) << "\n" << first.log();
    // The options window waits until the message has been dismissed.
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == "Options"; }));
    // Somewhere in it, once it has painted, the stop picture's red.
    QImage screen;
    const bool red = waitUntil([&] {
        screen = s.grabScreen().copy(box->geometry);
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (screen.pixel(x, y) == qRgb(0xFF, 0, 0))
                    return true;
        return false;
    });
    EXPECT_TRUE(red) << saveArtifactImage(screen, "box");
    EXPECT_NE(readFile(ini).find("Password=0123ABCD"), std::string::npos)
        << "the key was reset before the message was dismissed";

    s.tapKey(XK_Return);
    const auto options =
        s.waitForTopLevel([](const TopLevel &top) { return top.name == "Options"; });
    ASSERT_TRUE(options) << describe(s.topLevels()) << "\n" << first.log();
    EXPECT_FALSE(s.findTopLevel([](const TopLevel &top) { return top.name == kAppTitle; }));
    const std::string stored = readFile(ini);
    EXPECT_EQ(stored.find("Password=0123ABCD"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Password="), std::string::npos) << stored;
    s.closeWindow(options->id);
    EXPECT_EQ(first.waitForExit(), 0) << first.log();

    // The fresh value reads cleanly: the next start shows no message.
    s.clearMapLog();
    Process &second = s.launch({});
    const auto again = s.waitForTopLevel([](const TopLevel &top) { return top.name == "Options"; });
    ASSERT_TRUE(again) << describe(s.topLevels()) << "\n" << second.log();
    for (XWindow mapped : s.mappedSinceClear())
        EXPECT_EQ(mapped, again->id) << "a window other than Options was mapped";
    s.closeWindow(again->id);
    EXPECT_EQ(second.waitForExit(), 0) << second.log();
}
