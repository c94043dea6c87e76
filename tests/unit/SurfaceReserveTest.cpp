/*
 * Checks when a Surface reuses the memory it reserved, by comparing the address of its first pixel
 * before and after a resize. A size that fits returns to the same block, while a larger size, or
 * an image that a copy still shares, gets other memory. Either way the surface must come out
 * black.
 */
#include "platform/pixels/Surface.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace amorella {
namespace {

constexpr uint32_t kBlack = 0xff000000u;

bool allBlack(const Surface &s)
{
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.scanLine(y)[x] != kBlack)
                return false;
    return true;
}

// The save strip's two shapes at 1920x1080: across (2.27 MB) and up and down (1.39 MB).
TEST(SurfaceReserveTest, ResizesWithinTheRoomReuseOneBlockAndComeOutBlack)
{
    Surface s;
    s.reserve(2180, 260);
    s.resize(2180, 260);
    const uchar *block = s.image().constBits();
    // Huge pages need the start on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (uintptr_t(2) << 20), 0u);
    // Leaves colour behind, so that black after the resize proves clearing. The new shape needs
    // 348,400 pixels of the 566,800 reserved.
    s.fill(0x123456);
    s.resize(260, 1340);
    EXPECT_EQ(s.image().constBits(), block);
    EXPECT_EQ(s.rect(), QRect(0, 0, 260, 1340));
    EXPECT_EQ(s.image().bytesPerLine(), 260 * 4);
    EXPECT_TRUE(allBlack(s));
    // The last pixel of this shape is number 348,399 in the block, which falls in row 159 of the
    // wide shape.
    s.setPixel(259, 1339, 0xabcdef);
    s.resize(2180, 260);
    EXPECT_EQ(s.image().constBits(), block);
    EXPECT_TRUE(allBlack(s));
}

TEST(SurfaceReserveTest, AnImageSharedWithACopyIsNeverWrittenOver)
{
    Surface s;
    s.reserve(1000, 600);
    s.resize(1000, 600);
    s.fill(0x00ff00);
    const QImage kept = s.image();
    // The pixel count is unchanged, so only the sharing rules out the old block.
    s.resize(600, 1000);
    EXPECT_NE(s.image().constBits(), kept.constBits());
    EXPECT_EQ(kept.pixel(999, 599), 0xff00ff00u);
    EXPECT_TRUE(allBlack(s));
    // Drawing on the new surface leaves the copy alone too.
    s.fill(0xff0000);
    EXPECT_EQ(kept.pixel(0, 0), 0xff00ff00u);
}

TEST(SurfaceReserveTest, ASizePastTheRoomGetsMemoryOfItsOwn)
{
    Surface s;
    s.reserve(100, 100);
    s.resize(100, 100);
    const uchar *block = s.image().constBits();
    s.resize(200, 100);
    EXPECT_NE(s.image().constBits(), block);
    EXPECT_EQ(s.rect(), QRect(0, 0, 200, 100));
    EXPECT_TRUE(allBlack(s));
    // The reserved block outlives the larger size and is taken up again.
    s.resize(50, 50);
    EXPECT_EQ(s.image().constBits(), block);
    EXPECT_TRUE(allBlack(s));
}

} // namespace
} // namespace amorella
