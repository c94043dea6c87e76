#include "EngineFixture.h"
#include "engine/SaverMain.h"

using namespace amorella;
using namespace amorella::test;

namespace {

// Thrown from the random source to leave the scene loop, which never returns by itself.
struct EnoughScenes
{
};

class DriverTest : public EngineTest
{
protected:
    // The shooters drawn, in order: 'V' for the villain, 'C' for the cupid; the loop is
    // left at the given random draw.
    std::string shootersOf(double mode, int draws)
    {
        int drawn = 0;
        SetRandomSource([&] {
            if (++drawn > draws)
                throw EnoughScenes{};
            return 0.5f;
        });
        try {
            PlayScenes(mode);
        } catch (const EnoughScenes &) {
        }
        std::string shooters;
        for (const auto &write : screen->writes) {
            const char kind = write.area.width() == 212 ? 'V' : write.area.width() == 220 ? 'C' : 0;
            if (kind && (shooters.empty() || shooters.back() != kind))
                shooters += kind;
        }
        return shooters;
    }
};

} // namespace

TEST_F(DriverTest, ModesChooseTheScenes)
{
    // Each scene draws five times; twelve draws see two scenes through.
    EXPECT_EQ(shootersOf(2, 12), "VC"); // the rocket scene first, then the cupid's
    prepare([](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
    EXPECT_EQ(shootersOf(1, 12), "V");
    prepare([](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
    EXPECT_EQ(shootersOf(0, 12), "C");
}

TEST_F(DriverTest, ModeMatchingNoSceneReturnsAtOnce)
{
    EXPECT_EQ(shootersOf(1.5, 0), "");
    EXPECT_TRUE(screen->writes.empty());
}
