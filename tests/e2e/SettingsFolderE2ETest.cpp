// Where the settings go on a new account, and what OK in the options does when they
// cannot go anywhere: the real program, real keys.
#include "XvfbSession.h"

#include <X11/keysym.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace amorella::e2e;

namespace {

unsigned modeOf(const std::filesystem::path &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class SettingsFolderE2ETest : public XvfbTest
{
};

TEST_F(SettingsFolderE2ETest, NewAccountWithoutConfigFolderSaves)
{
    XvfbSession &s = startSession();
    // Not even the config folder exists yet, as on a new account.
    std::filesystem::remove_all(s.configDir());
    s.paintDesktop({.withWindow = false});
    Process &process = s.launch({"/c"});
    ASSERT_TRUE(s.waitForTopLevel(isOptions)) << describe(s.topLevels()) << "\n" << process.log();
    s.tapKey(XK_Return);
    ASSERT_EQ(process.waitForExit(), 0) << process.log();
    const std::filesystem::path folder = s.configDir() / "amorella";
    EXPECT_NE(readFile(folder / "CONTROL.INI").find("Amorella.Speed=5\n"), std::string::npos);
    EXPECT_EQ(modeOf(s.configDir()), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(SettingsFolderE2ETest, SettingsThatCannotBeSavedAreToldAndTheOptionsStayOpen)
{
    XvfbSession &s = startSession();
    // A plain file where the settings folder should be: no write succeeds, even as root.
    std::filesystem::create_directories(s.configDir());
    std::ofstream(s.configDir() / "amorella") << "not a folder";
    s.paintDesktop({.withWindow = false});
    Process &process = s.launch({"/c"});
    const auto shown = s.waitForTopLevel(isOptions);
    ASSERT_TRUE(shown) << describe(s.topLevels()) << "\n" << process.log();
    ASSERT_TRUE(s.waitForKeys(process, shown->id, "Options"));
    const std::size_t mark = process.logSize();
    s.tapKey(XK_Return);

    const auto box =
        s.waitForTopLevel([](const TopLevel &top) { return top.name == "Settings Not Saved"; });
    ASSERT_TRUE(box) << describe(s.topLevels()) << "\n" << process.log();
    EXPECT_TRUE(process.isRunning()) << process.log();
    // A Return before the box has the keys would go to the options behind it.
    ASSERT_TRUE(s.waitForKeys(process, box->id, "Settings Not Saved", mark));
    s.tapKey(XK_Return);
    ASSERT_TRUE(waitUntil([&] {
        return !s.findTopLevel(
            [](const TopLevel &top) { return top.name == "Settings Not Saved"; });
    })) << describe(s.topLevels());
    const auto options = s.findTopLevel(isOptions);
    ASSERT_TRUE(options) << describe(s.topLevels()) << "\n" << process.log();
    EXPECT_TRUE(process.isRunning()) << process.log();

    s.closeWindow(options->id);
    EXPECT_EQ(process.waitForExit(), 0) << process.log();
    EXPECT_EQ(readFile(s.configDir() / "amorella"), "not a folder");
}
