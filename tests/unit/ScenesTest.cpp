#include "engine/Scenes.h"
#include "EngineFixture.h"

#include <random>

using namespace amorella;
using namespace amorella::test;

namespace {

class ScenesTest : public EngineTest
{
protected:
    // The writes of one actor, told apart by the size of their boxes.
    std::vector<QRect> writesWhere(const std::function<bool(const QRect &)> &actor) const
    {
        std::vector<QRect> result;
        for (const auto &write : screen->writes)
            if (actor(write.area))
                result.push_back(write.area);
        return result;
    }
    // The rocket flies on the heart's row + 25.
    std::function<bool(const QRect &)> rocketAt(int row) const
    {
        return [row](const QRect &area) { return area.height() == 50 && area.top() == row; };
    }
    static bool FlyingArrow(const QRect &area) { return area.height() == 16 && area.width() > 75; }
};

} // namespace

TEST_F(ScenesTest, HeartSpotForEachEdge)
{
    struct Case
    {
        int16_t edge;
        int16_t heartX, heartY;
    };
    const Case cases[] = {{FROM_RIGHT, 500, 150},
                          {FROM_LEFT, 300, 150},
                          {FROM_BOTTOM, 400, 312},
                          {FROM_TOP, 400, 96}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        prepare(
            [](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
        randoms = {EdgeDraw(c.edge), 0.5f, 0.25f};
        FlyHeart();
        EXPECT_EQ(Engine().HeartX, c.heartX);
        EXPECT_EQ(Engine().HeartY, c.heartY);
        EXPECT_EQ(changedOutside({QRect(c.heartX, c.heartY, 104, 104)}), 0);
        EXPECT_EQ(screen->pixel(c.heartX, c.heartY), LeftColour(1));
        EXPECT_TRUE(randoms.empty());
    }
}

TEST_F(ScenesTest, ShooterEdgeCycle)
{
    auto only = [](std::set<int16_t> passing) {
        return [passing](int16_t edge) { return passing.count(edge) > 0; };
    };
    EXPECT_EQ(ShooterEdge(FROM_RIGHT, only({FROM_RIGHT})), FROM_RIGHT);
    EXPECT_EQ(ShooterEdge(FROM_RIGHT, only({FROM_LEFT})), FROM_LEFT);               // via bottom
    EXPECT_EQ(ShooterEdge(FROM_LEFT, only({FROM_RIGHT, FROM_BOTTOM})), FROM_RIGHT); // via top
    EXPECT_EQ(ShooterEdge(FROM_BOTTOM, only({FROM_TOP})), FROM_TOP);
    // Nothing passes on a tiny screen: after one cycle the last edge tried is taken.
    EXPECT_EQ(ShooterEdge(FROM_RIGHT, only({})), FROM_TOP);
    EXPECT_EQ(ShooterEdge(FROM_TOP, only({})), FROM_LEFT);
}

TEST_F(ScenesTest, VillainLeftOfTheHeartFiresRight)
{
    // Heart at (500, 300); villain spot 80, far enough left; right edge fails (80 < 260),
    // bottom passes (280 >= 260).
    randoms = {EdgeDraw(FROM_RIGHT), 0.5f, 0.5f, 0.1f, EdgeDraw(FROM_RIGHT)};
    RocketScene();
    EXPECT_TRUE(randoms.empty());
    const EngineState &e = Engine();
    EXPECT_EQ(e.HeartX, 500);
    EXPECT_EQ(e.HeartY, 300);
    EXPECT_EQ(e.ShooterX, 80);
    EXPECT_EQ(e.ShooterY, 280);

    const auto villain = writesWhere([](const QRect &a) { return a.width() == 212; });
    ASSERT_FALSE(villain.empty());
    EXPECT_EQ(villain.front(), QRect(80, 595, 212, 5)); // up from the bottom
    EXPECT_TRUE(IsRightHalf(screen->pixel(80, 280)));   // faces the heart

    // The rocket starts 210 right of the villain and stops 40 left of the heart, on the
    // heart's row + 25; the explosion is centred on it.
    const auto rocket = writesWhere(rocketAt(325));
    ASSERT_FALSE(rocket.empty());
    EXPECT_EQ(rocket.front(), QRect(285, 325, 125, 50));
    EXPECT_EQ(rocket.back(), QRect(455, 325, 125, 50));
    EXPECT_EQ(screen->writes.back().area, QRect(390, 219, 260, 260));
}

TEST_F(ScenesTest, HeartNearTheRightEdgeGetsTheVillainBeyondIt)
{
    // Heart at (720, 408): spot 720 + 104, pushed on by 120; left and top fail their
    // tests, so he comes from the right, already past his stop, and is never drawn.
    randoms = {EdgeDraw(FROM_BOTTOM), 0.9f, 0.5f, EdgeDraw(FROM_LEFT)};
    RocketScene();
    EXPECT_TRUE(randoms.empty());
    const EngineState &e = Engine();
    EXPECT_EQ(e.HeartX, 720);
    EXPECT_EQ(e.HeartY, 408);
    EXPECT_EQ(e.ShooterX, 944);
    EXPECT_EQ(e.ShooterY, 388);
    EXPECT_TRUE(
        writesWhere([](const QRect &a) { return a.height() == 142 || a.height() == 147; }).empty());

    const auto rocket = writesWhere(rocketAt(433));
    ASSERT_FALSE(rocket.empty());
    EXPECT_EQ(rocket.front(), QRect(799, 433, 1, 50)); // the nose comes over the edge
    EXPECT_EQ(rocket.back(), QRect(740, 433, 60, 50));
    EXPECT_EQ(screen->writes.back().area, QRect(670, 327, 260, 260).intersected(screen->rect()));
}

TEST_F(ScenesTest, VillainEdgeFallsThroughToTheLeft)
{
    // Villain spot 100 high up: right (100 < 260) and bottom (76 < 260) fail, left passes.
    randoms = {EdgeDraw(FROM_TOP), 0.65f, 0.25f, 0.125f, EdgeDraw(FROM_RIGHT)};
    RocketScene();
    EXPECT_TRUE(randoms.empty());
    EXPECT_EQ(Engine().HeartX, 520);
    EXPECT_EQ(Engine().HeartY, 96);
    EXPECT_EQ(Engine().ShooterX, 100);
    const auto villain = writesWhere([](const QRect &a) { return a.height() == 142; });
    ASSERT_FALSE(villain.empty());
    EXPECT_EQ(villain.front().left(), 0);
    EXPECT_EQ(villain.front().top(), 76);
}

TEST_F(ScenesTest, VillainTooCloseOnTheLeftMovesOnce)
{
    // Heart (400, 300) from the left; spot 320 is 80 left of the heart: moved to 200,
    // which is still too close for the rocket, so the explosion plays at once.
    randoms = {EdgeDraw(FROM_LEFT), 2.0f / 3.0f, 0.5f, 0.4f, EdgeDraw(FROM_TOP)};
    RocketScene();
    EXPECT_EQ(Engine().HeartX, 400);
    EXPECT_EQ(Engine().ShooterX, 200);
    EXPECT_TRUE(writesWhere(rocketAt(325)).empty());
    EXPECT_EQ(screen->writes.back().area, QRect(290, 219, 260, 260));
}

TEST_F(ScenesTest, CupidOverlappingFromTheLeftTouchesTheHeartAndFacesRight)
{
    // Heart (300, 300); spot 240 overlaps it from the left: moved to 300 - 220 = 80.
    randoms = {EdgeDraw(FROM_LEFT), 0.5f, 0.5f, 0.3f, EdgeDraw(FROM_TOP)};
    CupidScene();
    EXPECT_TRUE(randoms.empty());
    const EngineState &e = Engine();
    EXPECT_EQ(e.ShooterX, 80);
    EXPECT_EQ(e.ShooterY, 250);
    const auto cupid = writesWhere([](const QRect &a) { return a.width() == 220; });
    ASSERT_FALSE(cupid.empty());
    EXPECT_EQ(cupid.front(), QRect(80, 0, 220, 5)); // down from the top
    // The cupid with the bow released replaces him, mirrored like him.
    EXPECT_EQ(screen->pixel(80, 250), RightColour(6));

    // The arrow leaves his right edge and stops 20 left of the heart on its middle row.
    const auto arrow = writesWhere(FlyingArrow);
    ASSERT_FALSE(arrow.empty());
    EXPECT_EQ(arrow.front(), QRect(220, 344, 80, 16));
    EXPECT_EQ(screen->writes.back().area, QRect(280, 344, 75, 16));
    EXPECT_EQ(screen->pixel(280, 344), RightColour(5));
}

TEST_F(ScenesTest, CupidOverlappingFromTheRightFacesLeft)
{
    // Spot 350 starts inside the heart: moved to its right edge, 404.
    randoms = {EdgeDraw(FROM_LEFT), 0.5f, 0.5f, 0.4375f, EdgeDraw(FROM_RIGHT)};
    CupidScene();
    EXPECT_EQ(Engine().ShooterX, 404);
    EXPECT_EQ(screen->pixel(404, 250), LeftColour(6));
    // The arrow flies left from his left edge to halfway across the heart less 10.
    const auto arrow = writesWhere(FlyingArrow);
    ASSERT_FALSE(arrow.empty());
    EXPECT_EQ(arrow.front(), QRect(404, 344, 80, 16));
    EXPECT_EQ(screen->writes.back().area, QRect(342, 344, 75, 16));
    EXPECT_EQ(screen->pixel(342, 344), LeftColour(5));
}

// At scale 2 a scene is the one of a screen of the logical size with every length doubled:
// with the same draws, each write is the write at scale 1 with its place and size doubled,
// the explosion's box and the arrow's rows included, and the spots are the doubled ones.
TEST_F(ScenesTest, AtScaleTwoEveryWriteIsTheLogicalOneDoubled)
{
    struct Played
    {
        std::vector<QRect> writes;
        std::vector<int16_t> spots;
    };
    auto play = [&](bool rocket, uint32_t seed, int scale) {
        prepare(
            [scale](int index, bool mask) {
                return SyntheticPicture(index, mask, PictureSize(index) * scale);
            },
            QSize(Width, Height) * scale);
        Engine().Scale = int16_t(scale);
        Shared().Speed = seed % 2 ? 5 : 37;
        std::mt19937 generator(seed);
        SetRandomSource([&] { return float(generator() >> 8) / 16777216.0f; });
        Played played;
        for (int turn = 0; turn < 4; ++turn) {
            rocket ? RocketScene() : CupidScene();
            const EngineState &e = Engine();
            played.spots.insert(played.spots.end(), {e.HeartX, e.HeartY, e.ShooterX, e.ShooterY});
        }
        for (const auto &write : screen->writes)
            played.writes.push_back(write.area);
        return played;
    };
    for (bool rocket : {true, false}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << (rocket ? "rocket" : "cupid") << " seed " << seed);
            const Played one = play(rocket, seed, 1), two = play(rocket, seed, 2);
            ASSERT_EQ(two.spots.size(), one.spots.size());
            for (size_t i = 0; i < one.spots.size(); ++i)
                EXPECT_EQ(two.spots[i], 2 * one.spots[i]) << "spot " << i;
            ASSERT_EQ(two.writes.size(), one.writes.size());
            for (size_t i = 0; i < one.writes.size(); ++i) {
                const QRect &a = one.writes[i];
                ASSERT_EQ(two.writes[i], QRect(a.topLeft() * 2, a.size() * 2)) << "write " << i;
            }
        }
    }
}
