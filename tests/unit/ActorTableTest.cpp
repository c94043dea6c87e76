#include "EngineFixture.h"
#include "engine/Frames.h"
#include "engine/PictureSet.h"
#include "platform/pixels/Blit.h"

#include <utility>

using namespace amorella;
using namespace amorella::test;

using ActorTableTest = EngineTest;

TEST_F(ActorTableTest, BuiltInTable)
{
    struct Row
    {
        int16_t index, width, height;
        std::vector<int16_t> frames;
        int16_t delay, child;
    };
    // A frame list may repeat a picture: HEART plays four frames from pictures 1 and 2. A child of
    // 0 means none, which works because index 0 is not used for an actor.
    const Row rows[] = {
        {HEART, 104, 104, {1, 1, 2, 1}, 250, 0},
        {ROCKET, 120, 50, {3, 4}, 0, EXPLOSION},
        {STUCK_ARROW, 75, 16, {5}, 0, 0},
        {ARROW, 75, 16, {7}, 0, STUCK_ARROW},
        {EXPLOSION, 260, 260, {8, 9, 10, 11, 12}, 40, 0},
        {AIMING_CUPID, 220, 162, {13, 14}, 100, CUPID},
        {CUPID, 220, 162, {6}, 0, 0},
        {VILLAIN, 212, 142, {15, 16}, 100, 0},
    };
    const ActorTableType &table = Engine().ActorTable;
    for (const Row &row : rows) {
        const Actor &actor = table[row.index];
        SCOPED_TRACE(row.index);
        EXPECT_EQ(actor.width, row.width);
        EXPECT_EQ(actor.height, row.height);
        // lastFrame is an index and not a count, so the five frames of EXPLOSION give 4.
        EXPECT_EQ(actor.lastFrame, static_cast<int16_t>(row.frames.size() - 1));
        for (size_t k = 0; k < row.frames.size(); ++k)
            EXPECT_EQ(actor.framePicture[k], row.frames[k]);
        EXPECT_EQ(actor.frameDelay, row.delay);
        EXPECT_EQ(actor.child, row.child);
        EXPECT_EQ(actor.currentFrame, 0);
    }
    for (int unused : {0, 9, 10}) {
        EXPECT_EQ(table[unused].width, 0);
        EXPECT_EQ(table[unused].lastFrame, 0);
        EXPECT_EQ(table[unused].child, 0);
    }
    EXPECT_EQ(Engine().HolderCount, 7);
    EXPECT_EQ(Engine().picHolder.size(), 7u);
    // Twice the largest picture each way: EXPLOSION is 260 by 260, so 2 * 260 = 520.
    EXPECT_EQ(Engine().picWorkArea.width(), 520);
    EXPECT_EQ(Engine().picWorkArea.height(), 520);
    // A strip along x: the screen plus the largest picture, for strips that start before
    // the screen, and the largest picture's height.
    EXPECT_EQ(Engine().picSaveBackground.width(), Width + 260);
    EXPECT_EQ(Engine().picSaveBackground.height(), 260);
    // For movement along y the roles swap: the strip is as wide as the largest picture, and its
    // length is the screen's height plus 260.
    SizeSaveBackground(false);
    EXPECT_EQ(Engine().picSaveBackground.width(), 260);
    EXPECT_EQ(Engine().picSaveBackground.height(), Height + 260);
}

TEST_F(ActorTableTest, HeartTakesItsSizeFromPictureZero)
{
    // Picture 0 is in none of HEART's frames, which use 1 and 2, but its size still becomes the
    // actor's.
    prepare([](int index, bool mask) {
        return SyntheticPicture(index, mask, index == 0 ? QSize(90, 80) : PictureSize(index));
    });
    EXPECT_EQ(Engine().ActorTable[HEART].width, 90);
    EXPECT_EQ(Engine().ActorTable[HEART].height, 80);
}

TEST_F(ActorTableTest, PictureGapEndsTheProbe)
{
    // Without picture 8 the larger explosion pictures no longer widen the work surface.
    prepare([](int index, bool mask) {
        return index == 8 ? QImage() : SyntheticPicture(index, mask, PictureSize(index));
    });
    // Pictures 0 to 7 remain, the largest being CUPID's picture 6 at 220 by 162. Doubled, that is
    // 440 by 324.
    EXPECT_EQ(Engine().picWorkArea.width(), 440);
    EXPECT_EQ(Engine().picWorkArea.height(), 324);
}

TEST_F(ActorTableTest, MirroringNeverAccumulates)
{
    // Frames go into the holders in order, so pictures 3 and 4 land in holders 0 and 1. At a width
    // of 120 the outer columns are 0 and 119, and mirroring swaps their colours.
    ASSERT_TRUE(LoadFrames(ROCKET, true));
    const Surface &holder = Engine().picHolder[0];
    EXPECT_EQ(holder.pixel(0, 10), RightColour(3));
    EXPECT_EQ(holder.pixel(119, 10), LeftColour(3));
    EXPECT_EQ(Engine().picHolder[1].pixel(0, 10), RightColour(4));
    // The pictures themselves are untouched, so the next flight starts unmirrored.
    ASSERT_TRUE(LoadFrames(ROCKET, false));
    EXPECT_EQ(Engine().picHolder[0].pixel(0, 10), LeftColour(3));
    EXPECT_EQ(Engine().picPicture[3].pixel(0, 10), LeftColour(3));
}

TEST_F(ActorTableTest, MirroredFramesAreWhatAMirroringBlitMakes)
{
    prepare([](int i, bool mask) { return mask ? LoadStoredMask(i) : LoadStoredPicture(i); });
    for (const int16_t index : {ROCKET, EXPLOSION, CUPID}) {
        ASSERT_TRUE(LoadFrames(index, true));
        const Actor &actor = Engine().ActorTable[index];
        for (int k = 0; k <= actor.lastFrame; ++k) {
            const int p = actor.framePicture[k];
            for (const auto &[held, picture] :
                 {std::pair(actor.frameDc[k], &Engine().picPicture[p]),
                  std::pair(actor.frameMaskDc[k], &Engine().picMask[p])}) {
                const Surface source(*picture);
                Surface want(source.width(), source.height());
                StretchBlt(want, 0, 0, want.width(), want.height(), source, want.width() - 1, 0,
                           -want.width(), want.height(), SRCCOPY);
                EXPECT_EQ(held->image(), want.image()) << "actor " << index << " frame " << k;
            }
        }
    }
}

TEST_F(ActorTableTest, MissingPictureIsShownOnTheScreen)
{
    // Picture 9 is EXPLOSION's second frame, so loading gets through picture 8 and then fails.
    prepare([](int index, bool mask) {
        return index == 9 ? QImage() : SyntheticPicture(index, mask, PictureSize(index));
    });
    EXPECT_FALSE(LoadFrames(EXPLOSION, false, true));
    // Frame 0 was loaded before the failure; the box sits in the middle of the screen.
    EXPECT_EQ(Engine().ActorTable[EXPLOSION].frameDc[0], &Engine().picHolder[0]);
    ASSERT_FALSE(screen->writes.empty());
    const QRect box = screen->writes.back().area;
    EXPECT_TRUE(box.contains(Width / 2, Height / 2));
    // A change at the exact centre shows that the box was really painted, and the width limit
    // below that it did not cover the screen.
    EXPECT_NE(screen->pixel(Width / 2, Height / 2), Background(Width / 2, Height / 2));
    EXPECT_LT(box.width(), Width / 2);
    // Unguarded (a child's frames) fails quietly.
    screen->writes.clear();
    EXPECT_FALSE(LoadFrames(EXPLOSION, false, false));
    EXPECT_TRUE(screen->writes.empty());
}
