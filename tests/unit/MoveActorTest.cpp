#include "engine/MoveActor.h"
#include "EngineFixture.h"

using namespace amorella;
using namespace amorella::test;

namespace {

class MoveActorTest : public EngineTest
{
protected:
    struct Flight
    {
        int16_t edge, stopX, stopY;
    };
    Flight fly(int16_t actor, int16_t edge, int16_t stopX, int16_t stopY, int16_t startX,
               int16_t startY, bool faceRight = false)
    {
        MoveActor(actor, 1, edge, stopX, stopY, startX, startY, faceRight);
        return {edge, stopX, stopY};
    }
    std::vector<QRect> areas() const
    {
        std::vector<QRect> result;
        for (const auto &write : screen->writes)
            result.push_back(write.area);
        return result;
    }
};

} // namespace

TEST_F(MoveActorTest, EachEdgeFliesInAndLeavesOnlyTheSprite)
{
    struct Case
    {
        int16_t edge, startX, startY;
        QRect firstWrite;
    };
    // The first visible write is the sliver that has just come over the entry edge.
    const Case cases[] = {
        {FROM_LEFT, 0, 0, QRect(0, 200, 5, 104)},
        {FROM_RIGHT, Width, 0, QRect(795, 200, 5, 104)},
        {FROM_TOP, 0, 0, QRect(300, 0, 104, 5)},
        {FROM_BOTTOM, 0, Height, QRect(300, 595, 104, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        prepare(
            [](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
        const Flight end = fly(HEART, c.edge, 300, 200, c.startX, c.startY);
        EXPECT_EQ(end.stopX, 300);
        EXPECT_EQ(end.stopY, 200);
        ASSERT_FALSE(screen->writes.empty());
        EXPECT_EQ(screen->writes.front().area, c.firstWrite);
        const QRect box(300, 200, 104, 104);
        EXPECT_TRUE(screen->writes.back().area.contains(box));
        EXPECT_EQ(changedOutside({box}), 0);
        EXPECT_EQ(screen->pixel(300, 200), LeftColour(1));
        EXPECT_EQ(screen->pixel(403, 303), RightColour(1));
    }
}

TEST_F(MoveActorTest, LandingStepOnlyWhenTheLoopFallsShort)
{
    // From -104 by 5: 296 is reached by the loop itself, 300 needs one more step.
    fly(HEART, FROM_LEFT, 296, 100, 0, 0);
    EXPECT_EQ(screen->writes.size(), 80u); // 81 steps, the first wholly off-screen
    EXPECT_EQ(screen->writes.back().area, QRect(291, 100, 109, 104));

    prepare([](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
    fly(HEART, FROM_LEFT, 300, 100, 0, 0);
    ASSERT_EQ(screen->writes.size(), 81u);
    EXPECT_EQ(screen->writes[79].area, QRect(291, 100, 109, 104));
    EXPECT_EQ(screen->writes.back().area, QRect(295, 100, 109, 104));
    EXPECT_EQ(changedOutside({QRect(300, 100, 104, 104)}), 0);
}

TEST_F(MoveActorTest, ClampKeepsTheBoxOnScreenAndIsWrittenBack)
{
    struct Case
    {
        int16_t actor, edge, stopX, stopY, startX, startY, endX, endY;
    };
    const Case cases[] = {
        {HEART, FROM_LEFT, 790, 100, 0, 0, 696, 100},
        {HEART, FROM_RIGHT, -50, 100, Width, 0, 0, 100},
        {HEART, FROM_TOP, 100, 590, 0, 0, 100, 496},
        {HEART, FROM_BOTTOM, 100, -50, 0, Height, 100, 0},
        // The rocket keeps room for its explosion, which is then centred on it.
        {ROCKET, FROM_LEFT, 700, 300, 0, 0, 540 - 70, 300 - 106},
        {ROCKET, FROM_TOP, 300, 590, 0, 0, 300 - 70, 340 - 106},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.actor << "/" << c.edge);
        const Flight end = fly(c.actor, c.edge, c.stopX, c.stopY, c.startX, c.startY);
        EXPECT_EQ(end.stopX, c.endX);
        EXPECT_EQ(end.stopY, c.endY);
    }
}

TEST_F(MoveActorTest, RocketKeepsBackgroundForItsExplosion)
{
    screen->sampleOffset = {10, 10};
    const Flight end = fly(ROCKET, FROM_RIGHT, 300, 200, 600, 200);
    // The strip was saved 260 high from 106 above the rocket's row, 70 left of its stop.
    const Surface &save = Engine().picSaveBackground;
    EXPECT_EQ(save.pixel(0, 0), Background(230, 94));
    EXPECT_EQ(save.pixel(0, 259), Background(230, 353));
    EXPECT_EQ(save.pixel(569, 0), Background(799, 94));

    // 61 rocket steps, the flame changing at every one, then the five explosion frames.
    ASSERT_EQ(screen->writes.size(), 66u);
    for (int i = 0; i < 61; ++i) {
        EXPECT_EQ(screen->writes[i].area,
                  QRect(600 - 5 * i, 200, 125, 50).intersected(screen->rect()));
        EXPECT_EQ(screen->writes[i].sample, LeftColour(3 + i % 2)) << "step " << i;
    }
    const QRect explosion(230, 94, 260, 260);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(screen->writes[61 + k].area, explosion);
        EXPECT_EQ(screen->writes[61 + k].sample, LeftColour(8 + k)) << "frame " << k;
    }
    EXPECT_EQ(end.stopX, 230);
    EXPECT_EQ(end.stopY, 94);
    EXPECT_EQ(changedOutside({explosion}), 0);
}

// An explosion frame the set lacks shows the frame before it again, mirrored like it; the
// frames after it play as ever.
TEST_F(MoveActorTest, MissingChildFrameShowsTheOneBeforeIt)
{
    prepare([](int index, bool mask) {
        return index == 10 ? QImage() : SyntheticPicture(index, mask, PictureSize(index));
    });
    screen->sampleOffset = {10, 10};
    fly(ROCKET, FROM_LEFT, 300, 200, 0, 200, true);
    ASSERT_GE(screen->writes.size(), 5u);
    const size_t first = screen->writes.size() - 5;
    const int shown[] = {8, 9, 9, 11, 12};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(screen->writes[first + size_t(k)].sample, RightColour(shown[k])) << "frame " << k;
}

TEST_F(MoveActorTest, RocketNearTheFarEdgeKeepsTheWholeScreenStrip)
{
    // Stopping close to the left (top) edge, the strip starts beyond the screen by the
    // explosion's overhang; its far end is still on the screen, where the rocket enters.
    struct Case
    {
        int16_t edge, stopX, stopY, startX, startY;
    };
    const Case cases[] = {
        {FROM_RIGHT, 30, 200, 700, 0},
        {FROM_BOTTOM, 300, 50, 0, 560},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        prepare(
            [](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
        // Whatever an earlier flight left in the save surface must not come back.
        Engine().picSaveBackground.fill(0xff123456u);
        const Flight end = fly(ROCKET, c.edge, c.stopX, c.stopY, c.startX, c.startY);
        const QRect explosion(end.stopX, end.stopY, 260, 260);
        EXPECT_EQ(explosion.topLeft(), QPoint(c.stopX - 70, c.stopY - 106));
        EXPECT_EQ(changedOutside({explosion}), 0);
    }
}

TEST_F(MoveActorTest, FastArrowStillWipesItsTrail)
{
    Shared().Speed = 100;
    fly(ARROW, FROM_RIGHT, 100, 300, 700, 300);
    ASSERT_EQ(screen->writes.size(), 8u); // 700, 600, ..., 100, then the stuck arrow
    EXPECT_EQ(screen->writes[1].area, QRect(600, 300, 175, 16));
    EXPECT_EQ(screen->writes.back().area, QRect(100, 300, 75, 16));
    EXPECT_EQ(changedOutside({QRect(100, 300, 75, 16)}), 0);
    EXPECT_EQ(screen->pixel(100, 300), LeftColour(5));
}

TEST_F(MoveActorTest, StartPastTheStopDrawsOnlyTheChild)
{
    fly(ARROW, FROM_LEFT, 100, 300, 300, 0); // starts at 225, beyond the stop
    EXPECT_EQ(areas(), std::vector<QRect>{QRect(100, 300, 75, 16)});
    EXPECT_EQ(screen->pixel(100, 300), LeftColour(5));

    // Past it by less than a step: the landing step alone.
    prepare([](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
    fly(ARROW, FROM_LEFT, 100, 300, 178, 0);
    EXPECT_EQ(areas(), (std::vector<QRect>{QRect(95, 300, 80, 16), QRect(100, 300, 75, 16)}));
}

TEST_F(MoveActorTest, FacingRightMirrorsActorAndChild)
{
    fly(VILLAIN, FROM_LEFT, 300, 200, 0, 0, true);
    // Whichever of its two frames he ended on.
    EXPECT_TRUE(IsRightHalf(screen->pixel(300, 200)));
    EXPECT_TRUE(IsLeftHalf(screen->pixel(511, 200)));

    fly(ARROW, FROM_LEFT, 100, 400, 0, 0, true);
    EXPECT_EQ(screen->pixel(100, 400), RightColour(5));
    EXPECT_EQ(screen->pixel(174, 400), LeftColour(5));
}

TEST_F(MoveActorTest, EdgeZeroIsPickedAndWrittenBack)
{
    randoms = {EdgeDraw(FROM_BOTTOM)};
    const Flight end = fly(HEART, 0, 300, 200, 0, Height);
    EXPECT_EQ(end.edge, FROM_BOTTOM);
    EXPECT_EQ(screen->writes.front().area, QRect(300, 595, 104, 5));
}

TEST_F(MoveActorTest, UnknownEdgeFliesNowhereButPlaysTheChild)
{
    fly(HEART, 7, 300, 200, 0, 0);
    EXPECT_TRUE(screen->writes.empty());
    fly(ARROW, 5, 100, 300, 0, 0);
    EXPECT_EQ(areas(), std::vector<QRect>{QRect(100, 300, 75, 16)});
}

TEST_F(MoveActorTest, FramesFollowTheTickCounter)
{
    // 60 ms pass per step: the heart's 250 ms frames change every fifth step or so, and
    // the cycle goes on from where the last flight ended.
    SetTickSource([this] { return tick += 60; });
    screen->sampleOffset = {0, 0};
    fly(HEART, FROM_BOTTOM, 300, 100, 0, 100 + 40 * 5);
    std::vector<uint32_t> samples;
    for (const auto &write : screen->writes)
        samples.push_back(write.sample);
    // Frames 0, 1 show picture 1, frame 2 picture 2, frame 3 picture 1 again.
    ASSERT_EQ(samples.size(), 41u);
    EXPECT_EQ(samples[0], LeftColour(1));
    EXPECT_NE(std::find(samples.begin(), samples.end(), LeftColour(2)), samples.end());
    const int16_t frame = Engine().ActorTable[HEART].currentFrame;
    EXPECT_NE(frame, 0);
    screen->writes.clear();
    fly(HEART, FROM_BOTTOM, 500, 100, 0, 100);
    ASSERT_EQ(screen->writes.size(), 1u);
    EXPECT_EQ(screen->writes[0].sample, frame == 2 ? LeftColour(2) : LeftColour(1));
}
