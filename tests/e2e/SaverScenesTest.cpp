// The running saver plays the scenes its Mode setting chooses, over the desktop copy.
#include "XvfbSession.h"
#include "engine/PictureSet.h"

#include <X11/keysym.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace amorella;
using namespace amorella::e2e;

namespace {

std::set<uint32_t> Colours(std::initializer_list<int> pictures)
{
    std::set<uint32_t> colours;
    for (int index : pictures) {
        const QImage picture = LoadPicture(index);
        const QImage mask = LoadMask(index);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (mask.pixel(x, y) == 0xff000000u)
                    colours.insert(picture.pixel(x, y));
    }
    return colours;
}

std::set<uint32_t> Without(std::set<uint32_t> colours, const std::set<uint32_t> &others)
{
    for (uint32_t c : others)
        colours.erase(c);
    return colours;
}

// Pictures of each scene's actors and their children.
const std::initializer_list<int> RocketPictures = {1, 2, 3, 4, 8, 9, 10, 11, 12, 15, 16};
const std::initializer_list<int> CupidPictures = {1, 2, 5, 6, 7, 13, 14};

struct ModeCase
{
    const char *name;
    const char *mode; // as stored
    bool rocket, cupid;
    std::vector<std::string> args = {"/s"};
};

// Keeps test names in ctest readable.
void PrintTo(const ModeCase &c, std::ostream *out)
{
    *out << c.name;
}

class SceneTest : public XvfbTest, public testing::WithParamInterface<ModeCase>
{
protected:
    // Colours on the screen that are not the desktop's at their place, each with the
    // first place it shows.
    std::map<uint32_t, QPoint> drawnColours(const QImage &screen) const
    {
        std::map<uint32_t, QPoint> drawn;
        for (int y = 0; y < screen.height(); ++y) {
            const auto *now = reinterpret_cast<const uint32_t *>(screen.constScanLine(y));
            const auto *was = reinterpret_cast<const uint32_t *>(desktop.constScanLine(y));
            for (int x = 0; x < screen.width(); ++x)
                if (now[x] != was[x])
                    drawn.try_emplace(now[x] | 0xff000000u, x, y);
        }
        return drawn;
    }

    QImage desktop;
};

} // namespace

TEST_P(SceneTest, PlaysTheChosenScenesOverTheDesktop)
{
    const ModeCase &c = GetParam();
    XvfbSession &s = startSession(640, 480);
    std::filesystem::create_directories(s.configDir() / "amorella");
    std::ofstream(s.configDir() / "amorella" / "CONTROL.INI")
        << "[Screen Saver.Quillmere]\nAmorella.Mode=" << c.mode << "\nAmorella.Speed=20\n";
    desktop = s.paintDesktop();
    Process &saver = s.launch(c.args);
    ASSERT_TRUE(waitUntil([&] { return s.pointer() == s.bottomRight(); })) << saver.log();

    const auto rocketColours = Colours(RocketPictures);
    const auto cupidColours = Colours(CupidPictures);
    const auto villainOnly = Without(rocketColours, cupidColours);
    const auto cupidOnly = Without(cupidColours, rocketColours);
    ASSERT_FALSE(villainOnly.empty());
    ASSERT_FALSE(cupidOnly.empty());
    std::set<uint32_t> allowed;
    if (c.rocket)
        allowed.insert(rocketColours.begin(), rocketColours.end());
    if (c.cupid)
        allowed.insert(cupidColours.begin(), cupidColours.end());

    // Watch until each chosen scene has shown an actor of its own (the villain, his rocket
    // or its explosion; the cupid or his arrow); whatever is drawn is sprite colour, and
    // the rest of the screen stays the desktop. The first wrong screen ends the watch.
    bool sawVillain = false, sawCupid = false;
    QImage screen;
    const bool done = waitUntil(
        [&] {
            screen = s.grabScreen();
            for (const auto &[colour, at] : drawnColours(screen)) {
                EXPECT_TRUE(allowed.count(colour)) << std::hex << "colour " << colour << std::dec
                                                   << " at " << at.x() << "," << at.y();
                sawVillain = sawVillain || villainOnly.count(colour);
                sawCupid = sawCupid || cupidOnly.count(colour);
            }
            return HasFailure() || ((!c.rocket || sawVillain) && (!c.cupid || sawCupid));
        },
        std::chrono::seconds(60), std::chrono::milliseconds(100));
    if (!done || HasFailure())
        saveArtifactImage(screen, "scene");
    if (HasFailure())
        return; // the wrong colours are reported above
    EXPECT_TRUE(done) << "villain seen " << sawVillain << ", cupid seen " << sawCupid;
    EXPECT_EQ(sawVillain, c.rocket);
    EXPECT_EQ(sawCupid, c.cupid);

    s.tapKey(XK_a);
    EXPECT_EQ(saver.waitForExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SceneTest,
    testing::Values(ModeCase{"LovesMe", "0", false, true}, ModeCase{"LovesMeNot", "1", true, false},
                    ModeCase{"CantDecide", "2", true, true}, ModeCase{"Missing", "", true, true},
                    ModeCase{"Quoted", "\"0\"", false, true},
                    // What follows "/s" is not read: the stored choice plays.
                    ModeCase{"ModeAfterSlashS", "1", true, false, {"/s", "--mode", "0"}}),
    [](const testing::TestParamInfo<ModeCase> &mode) { return std::string(mode.param.name); });
