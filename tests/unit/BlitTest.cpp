#include "platform/pixels/Blit.h"
#include "platform/pixels/Surface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QRect lives. Inside amorella it would not be found for rectangles held in a vector, and a
// failure would not print them in this form.
void PrintTo(const QRect &r, std::ostream *os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace amorella {
namespace {

// The alpha byte of an opaque pixel. XOR of two opaque pixels clears that byte, so the expected
// values need it put back.
constexpr uint32_t kOpaque = 0xff000000u;
constexpr uint32_t kUnknownRop = 0x00EE0086; // SRCPAINT, which the program never uses

// Keeps the reported areas in the order they arrive, so a test can check how many reports there
// were as well as where they fell.
class RecordingSurface : public Surface
{
public:
    using Surface::Surface;
    void written(const QRect &area) override { writes.push_back(area); }
    std::vector<QRect> writes;
};

// Every pixel different, and different between surfaces with different tags.
uint32_t patternPixel(int x, int y, uint32_t tag)
{
    // Each field has eight bits: tag, y and x must stay below 256 or they run into their
    // neighbours. Column 7, row 13, tag 2 gives 0xff020d07.
    return kOpaque | tag << 16 | uint32_t(y) << 8 | uint32_t(x);
}

// The surface type is a parameter so that a recording surface can be filled the same way as a
// plain one.
template <class S> S patterned(int width, int height, uint32_t tag)
{
    S s(width, height);
    // Pixels go in through scanLine, not setPixel or fill, so a RecordingSurface starts its test
    // with an empty list of writes. The factors 7 and 13 are odd, so no value repeats within 256
    // columns or rows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.scanLine(y)[x] = patternPixel(x * 7 % 256, y * 13 % 256, tag);
    return s;
}

// QImage::copy makes a deep copy, so later drawing on s cannot reach the snapshot. The result is a
// plain Surface even when s records its writes.
Surface snapshot(const Surface &s)
{
    return Surface(s.image().copy());
}

// The expected result for one pixel, d from the destination and s from the source. Any code other
// than copy and AND is taken as XOR, so callers must pass one of the three supported ones. For d =
// 0xff3c5a96 and s = 0xfff00f55, XOR leaves 0x00cc55c3 and the OR makes it 0xffcc55c3.
uint32_t combine(uint32_t rop, uint32_t d, uint32_t s)
{
    switch (rop) {
    case SRCCOPY:
        return s;
    case SRCAND:
        return kOpaque | (d & s);
    default:
        return kOpaque | (d ^ s);
    }
}

// Takes 64-bit coordinates so that an origin near INT_MIN or INT_MAX plus an offset is compared at
// its true value instead of overflowing int.
bool inside(const Surface &s, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < s.width() && y < s.height();
}

// Pixel by pixel over the destination, so huge blocks cost nothing.
Surface referenceBlit(const Surface &before, int x, int y, int w, int h, const Surface &src, int sx,
                      int sy, uint32_t rop)
{
    // Reads come from before and src while writes go to out, so the answer stays right when before
    // and src are the same surface.
    Surface out = snapshot(before);
    for (int py = 0; py < out.height(); ++py) {
        for (int px = 0; px < out.width(); ++px) {
            // The offset inside the block, widened before subtracting: with x = INT_MIN, column 0
            // has offset 2147483648, which int cannot hold. That is just past a width of INT_MAX,
            // so the column is skipped.
            const int64_t i = int64_t(px) - x, j = int64_t(py) - y;
            // A zero or negative w or h skips every pixel here, since an offset that is not
            // negative is already at or past it.
            if (i < 0 || j < 0 || i >= w || j >= h || !inside(src, sx + i, sy + j))
                continue;
            out.scanLine(py)[px] =
                combine(rop, before.pixel(px, py), src.pixel(int(sx + i), int(sy + j)));
        }
    }
    return out;
}

// Source column for destination column i: k-th column right of sx, or left of it when
// the source width is negative.
int64_t stretchSource(int64_t i, int len, int start, int srcLen)
{
    // Multiplying before dividing rounds down once, and 64 bits hold the product. The width is
    // widened before negation because -INT_MIN does not fit an int. With len 4, start 5 and srcLen
    // -6, k runs 0, 1, 3, 4 and the columns read are 5, 4, 2, 1. len must be positive.
    const int64_t k = i * (srcLen < 0 ? -int64_t(srcLen) : srcLen) / len;
    return srcLen < 0 ? start - k : start + k;
}

// Source positions are worked out from the offset in the whole block, not in its visible part, so
// clipping a block must not change which source pixel a destination pixel gets.
Surface referenceStretch(const Surface &before, int x, int y, int w, int h, const Surface &src,
                         int sx, int sy, int sw, int sh, uint32_t rop)
{
    Surface out = snapshot(before);
    // Without this exit a zero extent would make k zero throughout, and the block would be painted
    // from a single source column or row.
    if (sw == 0 || sh == 0)
        return out;
    for (int py = 0; py < out.height(); ++py) {
        for (int px = 0; px < out.width(); ++px) {
            const int64_t i = int64_t(px) - x, j = int64_t(py) - y;
            if (i < 0 || j < 0 || i >= w || j >= h)
                continue;
            // The range test above has already shown w and h to be positive, so the divisions in
            // stretchSource cannot be by zero.
            const int64_t cx = stretchSource(i, w, sx, sw), cy = stretchSource(j, h, sy, sh);
            if (!inside(src, cx, cy))
                continue;
            out.scanLine(py)[px] = combine(rop, before.pixel(px, py), src.pixel(int(cx), int(cy)));
        }
    }
    return out;
}

::testing::AssertionResult samePixels(const Surface &actual, const Surface &expected)
{
    // Sizes are compared first, so the loops below can use the bounds of one surface for both.
    // Only the first differing pixel is reported; std::hex comes after the coordinates, which
    // therefore print in decimal.
    if (actual.rect() != expected.rect())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << "): " << std::hex << actual.pixel(x, y)
                       << ", expected " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

// When nothing is drawn the expected list has no entries at all, which is not the same as one
// report of an empty rectangle.
std::vector<QRect> writesFor(const QRect &area)
{
    return area.isEmpty() ? std::vector<QRect>{} : std::vector<QRect>{area};
}

const char *ropName(uint32_t rop)
{
    return rop == SRCCOPY ? "Copy" : rop == SRCAND ? "And" : "Invert";
}

// Names for tables whose cases carry a `name`.
template <class Case> std::string caseName(const ::testing::TestParamInfo<Case> &param)
{
    // GoogleTest builds the test name from this, so names must be unique within a table and made
    // of letters, digits and underscores.
    return param.param.name;
}

// --- Surface -------------------------------------------------------------------------

TEST(SurfaceTest, KeepsPixelsOpaque)
{
    // Nothing is drawn before the first check: a new surface has to be opaque black already.
    Surface s(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(s.pixel(x, y), 0xff000000u);

    s.setPixel(1, 1, 0x00123456);
    EXPECT_EQ(s.pixel(1, 1), 0xff123456u);
    s.fill(0x00abcdef);
    EXPECT_EQ(s.pixel(2, 0), 0xffabcdefu);

    // An RGB32 image may come with any alpha byte; the caller's image stays as it was.
    QImage raw(2, 1, QImage::Format_RGB32);
    // Stored through the row pointer so that the alpha bytes 0x00 and 0x7f land in memory as
    // given.
    reinterpret_cast<uint32_t *>(raw.scanLine(0))[0] = 0x00123456;
    reinterpret_cast<uint32_t *>(raw.scanLine(0))[1] = 0x7f654321;
    const Surface fromRaw(raw);
    EXPECT_EQ(fromRaw.pixel(0, 0), 0xff123456u);
    EXPECT_EQ(fromRaw.pixel(1, 0), 0xff654321u);
    // Read from the row itself, since QImage::pixel passes over the alpha byte of an RGB32 image
    // and would hide a change to it.
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(raw.constScanLine(0))[0], 0x00123456u);

    QImage translucent(2, 2, QImage::Format_ARGB32);
    translucent.fill(0x80102030);
    const Surface fromArgb(translucent);
    // Only the alpha is checked here; the colour a half-transparent pixel ends up with is left
    // open.
    EXPECT_EQ(fromArgb.pixel(1, 1) & kOpaque, kOpaque);

    EXPECT_TRUE(Surface(0, 4).isNull());
    EXPECT_TRUE(Surface(4, -1).isNull());
}

TEST(SurfaceTest, ReportsEachWriteClipped)
{
    RecordingSurface s(4, 3);
    s.fill(0xff112233);
    s.setPixel(2, 1, 0xff445566);
    // These three lie just past the right, left and bottom edges. They must be neither drawn nor
    // reported, so the list below holds the fill and the first setPixel alone.
    s.setPixel(4, 0, 0xff445566);
    s.setPixel(-1, 2, 0xff445566);
    s.setPixel(0, 3, 0xff445566);
    EXPECT_EQ(s.writes, (std::vector<QRect>{QRect(0, 0, 4, 3), QRect(2, 1, 1, 1)}));
    // Reading outside gives 0, which no stored pixel can equal because those are opaque.
    EXPECT_EQ(s.pixel(4, 0), 0u);
    EXPECT_EQ(s.pixel(-1, 2), 0u);

    s.writes.clear();
    // Resizing reports the whole new area once and discards the old picture: (2, 1) held
    // 0xff445566 and must now be black.
    s.resize(5, 6);
    EXPECT_EQ(s.writes, (std::vector<QRect>{QRect(0, 0, 5, 6)}));
    EXPECT_EQ(s.pixel(2, 1), 0xff000000u);
    EXPECT_EQ(s.pixel(4, 5), 0xff000000u);

    s.writes.clear();
    // On an empty surface the resize itself, fill and setPixel all have to pass without a report.
    s.resize(0, 0);
    s.fill(0xffffffff);
    s.setPixel(0, 0, 0xffffffff);
    EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(s.writes.empty());
}

// --- BitBlt --------------------------------------------------------------------------

struct RopCase
{
    uint32_t rop;
    uint32_t dst, src, expected;
};

class BlitRopTest : public ::testing::TestWithParam<RopCase>
{
};

// Seven columns so both the four-at-a-time part and the tail of a row are exercised.
TEST_P(BlitRopTest, CombinesColourBitsAndKeepsAlpha)
{
    const RopCase c = GetParam();
    // The block covers columns 1 to 7 and rows 1 to 2, leaving a border one pixel wide on each
    // side to show any write outside it.
    Surface dst(9, 4), src(7, 2);
    dst.fill(c.dst);
    src.fill(c.src);
    ASSERT_TRUE(BitBlt(dst, 1, 1, 7, 2, src, 0, 0, c.rop));
    for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
            const bool inBlock = x >= 1 && x < 8 && y >= 1 && y < 3;
            EXPECT_EQ(dst.pixel(x, y), inBlock ? c.expected : c.dst) << x << ", " << y;
        }
    }
}

// For AND the bytes go 3c & f0 = 30, 5a & 0f = 0a, 96 & 55 = 14. The last case inverts a colour
// with itself, where every colour bit cancels and the alpha must still be ff.
INSTANTIATE_TEST_SUITE_P(Blit, BlitRopTest,
                         ::testing::Values(RopCase{SRCCOPY, 0xff123456, 0xffa5c3e1, 0xffa5c3e1},
                                           RopCase{SRCAND, 0xff3c5a96, 0xfff00f55, 0xff300a14},
                                           RopCase{SRCINVERT, 0xff3c5a96, 0xfff00f55, 0xffcc55c3},
                                           RopCase{SRCINVERT, 0xff808080, 0xff808080, 0xff000000}));

TEST(BlitTest, RejectsUnknownRopAndNullSurfaces)
{
    RecordingSurface dst = patterned<RecordingSurface>(5, 5, 1);
    const Surface src = patterned<Surface>(5, 5, 2);
    const Surface before = snapshot(dst);
    const Surface null;
    RecordingSurface nullDst;

    EXPECT_FALSE(BitBlt(dst, 0, 0, 5, 5, src, 0, 0, kUnknownRop));
    // An unknown code fails even for an empty block, whereas an empty block with a known code
    // succeeds, as ZeroWidth in the clip table expects.
    EXPECT_FALSE(BitBlt(dst, 0, 0, 0, 0, src, 0, 0, kUnknownRop));
    EXPECT_FALSE(BitBlt(dst, 0, 0, 5, 5, null, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullDst, 0, 0, 5, 5, src, 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 5, 5, src, 0, 0, 5, 5, kUnknownRop));
    EXPECT_FALSE(StretchBlt(dst, 0, 0, 5, 5, null, 0, 0, 5, 5, SRCCOPY));
    EXPECT_FALSE(StretchBlt(nullDst, 0, 0, 5, 5, src, 0, 0, 5, 5, SRCCOPY));
    EXPECT_TRUE(samePixels(dst, before));
    EXPECT_TRUE(dst.writes.empty());
    EXPECT_TRUE(nullDst.writes.empty());
}

struct ClipCase
{
    const char *name;
    int x, y, w, h, sx, sy;
    QRect expected; // empty: nothing drawn
};

class BlitClipTest : public ::testing::TestWithParam<ClipCase>
{
};

// Destination 10x8, source 6x5.
TEST_P(BlitClipTest, ClipsAgainstBothSurfaces)
{
    const ClipCase c = GetParam();
    for (const uint32_t rop : {SRCCOPY, SRCAND, SRCINVERT}) {
        SCOPED_TRACE(ropName(rop));
        // Made afresh for each operation, so neither the pixels nor the writes of the previous one
        // carry over.
        RecordingSurface dst = patterned<RecordingSurface>(10, 8, 1);
        const Surface src = patterned<Surface>(6, 5, 2);
        const Surface expected = referenceBlit(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, rop);

        // Clipping is not a failure: the call returns true even for the cases where nothing is
        // left to draw.
        EXPECT_TRUE(BitBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, rop));
        EXPECT_TRUE(samePixels(dst, expected));
        EXPECT_EQ(dst.writes, writesFor(c.expected));
    }
}

// In BothOriginsNegative the source column is px - 1, so drawing starts at column 1 and stops
// before 5, where the block ends. The source row is py + 1, which leaves rows 0 to 3: QRect(1, 0,
// 4, 4). HugeBlock has a right edge beyond int, and its 6x5 result is what the source can supply.
INSTANTIATE_TEST_SUITE_P(
    Blit, BlitClipTest,
    ::testing::Values(ClipCase{"Inside", 2, 1, 3, 2, 1, 1, QRect(2, 1, 3, 2)},
                      ClipCase{"DestLeft", -2, 1, 4, 2, 0, 0, QRect(0, 1, 2, 2)},
                      ClipCase{"DestTop", 1, -3, 2, 5, 0, 0, QRect(1, 0, 2, 2)},
                      ClipCase{"DestRight", 8, 0, 5, 2, 0, 0, QRect(8, 0, 2, 2)},
                      ClipCase{"DestBottom", 0, 6, 3, 5, 0, 0, QRect(0, 6, 3, 2)},
                      ClipCase{"SourceLeft", 3, 2, 4, 2, -3, 0, QRect(6, 2, 1, 2)},
                      ClipCase{"SourceTop", 3, 2, 2, 4, 0, -2, QRect(3, 4, 2, 2)},
                      ClipCase{"SourceRight", 0, 0, 6, 2, 4, 0, QRect(0, 0, 2, 2)},
                      ClipCase{"SourceBottom", 0, 0, 2, 6, 0, 3, QRect(0, 0, 2, 2)},
                      ClipCase{"BothOriginsNegative", -1, -2, 6, 6, -2, -1, QRect(1, 0, 4, 4)},
                      ClipCase{"WhollyLeftOfDest", -5, 0, 5, 3, 0, 0, QRect()},
                      ClipCase{"WhollyRightOfDest", 10, 0, 3, 3, 0, 0, QRect()},
                      ClipCase{"WhollyAboveDest", 0, -4, 3, 4, 0, 0, QRect()},
                      ClipCase{"WhollyBelowDest", 0, 8, 3, 3, 0, 0, QRect()},
                      ClipCase{"WhollyRightOfSource", 0, 0, 3, 3, 6, 0, QRect()},
                      ClipCase{"WhollyAboveSource", 0, 0, 3, 3, 0, -3, QRect()},
                      ClipCase{"ZeroWidth", 0, 0, 0, 3, 0, 0, QRect()},
                      ClipCase{"NegativeHeight", 0, 0, 3, -2, 0, 0, QRect()},
                      ClipCase{"HugeBlock", 2, 3, INT_MAX, INT_MAX, 0, 0, QRect(2, 3, 6, 5)},
                      ClipCase{"EndsJustLeftOfDest", INT_MIN, 0, INT_MAX, 3, 0, 0, QRect()},
                      ClipCase{"SourceFarLeft", 1, 1, 4, 4, INT_MIN, 0, QRect()},
                      ClipCase{"SourceFarRight", 0, 0, 4, 4, INT_MAX, 0, QRect()}),
    caseName<ClipCase>);

using OverlapCase = std::tuple<uint32_t, int, int>; // rop, dx, dy

// Test names cannot hold a minus sign, so the sign becomes a letter: And with -4 and 2 is
// And_dxm4_dyp2. Zero counts as positive, p0.
std::string overlapName(const ::testing::TestParamInfo<OverlapCase> &param)
{
    // Appended rather than "m" + std::string: GCC 12 at -O3 warns about the latter
    // (a false -Wrestrict).
    auto num = [](int v) {
        std::string text(v < 0 ? "m" : "p");
        text += std::to_string(v < 0 ? -v : v);
        return text;
    };
    const auto [rop, dx, dy] = param.param;
    return std::string(ropName(rop)) + "_dx" + num(dx) + "_dy" + num(dy);
}

class BlitOverlapTest : public ::testing::TestWithParam<OverlapCase>
{
};

// A 9x5 block at (2, 3) of one 15x11 surface moved by (dx, dy): shifts of one column
// overlap inside a group of four, -4 runs off the top and left edges.
TEST_P(BlitOverlapTest, ReadsSourceAsBeforeTheBlit)
{
    const auto [rop, dx, dy] = GetParam();
    Surface s = patterned<Surface>(15, 11, 3);
    const Surface before = snapshot(s);
    // The untouched copy serves as both destination and source, which is what a blit within one
    // surface must look like. A shift of 5 also runs one column off the right edge, as the block
    // would end at column 15 of 0 to 14.
    const Surface expected = referenceBlit(before, 2 + dx, 3 + dy, 9, 5, before, 2, 3, rop);

    EXPECT_TRUE(BitBlt(s, 2 + dx, 3 + dy, 9, 5, s, 2, 3, rop));
    EXPECT_TRUE(samePixels(s, expected));
}

// Shifts of both signs matter because a copy running in one fixed direction overwrites source
// pixels before reading them for one of the signs. With no shift at all, XOR must turn the block
// black.
INSTANTIATE_TEST_SUITE_P(Blit, BlitOverlapTest,
                         ::testing::Combine(::testing::Values(SRCCOPY, SRCAND, SRCINVERT),
                                            ::testing::Values(-4, -1, 0, 1, 5),
                                            ::testing::Values(-4, 0, 2)),
                         overlapName);

// --- StretchBlt ----------------------------------------------------------------------

TEST(BlitStretchTest, MirrorsEachWay)
{
    const Surface picture = patterned<Surface>(7, 3, 2);

    RecordingSurface holder(7, 3);
    // With a negative width, sx is itself the first column read: starting at 6 with -7 reads
    // columns 6 down to 0. The flip below does the same with rows, starting at 2.
    EXPECT_TRUE(StretchBlt(holder, 0, 0, 7, 3, picture, 6, 0, -7, 3, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(holder.pixel(x, y), picture.pixel(6 - x, y)) << x << ", " << y;
    EXPECT_EQ(holder.writes, writesFor(QRect(0, 0, 7, 3)));

    Surface flipped(7, 3);
    EXPECT_TRUE(StretchBlt(flipped, 0, 0, 7, 3, picture, 0, 2, 7, -3, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(flipped.pixel(x, y), picture.pixel(x, 2 - y)) << x << ", " << y;
}

TEST(BlitStretchTest, MirrorInPlaceReadsSourceFirst)
{
    Surface s = patterned<Surface>(7, 3, 2);
    const Surface before = snapshot(s);
    // Drawing straight from left to right would go wrong from column 4 on: it reads column 2,
    // which by then holds the old column 4.
    EXPECT_TRUE(StretchBlt(s, 0, 0, 7, 3, s, 6, 0, -7, 3, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(s.pixel(x, y), before.pixel(6 - x, y)) << x << ", " << y;
}

TEST(BlitStretchTest, ScalesToNearestPixel)
{
    const Surface small = patterned<Surface>(3, 2, 1);
    Surface big(6, 4);
    EXPECT_TRUE(StretchBlt(big, 0, 0, 6, 4, small, 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(big.pixel(x, y), small.pixel(x / 2, y / 2)) << x << ", " << y;

    // Shrinking picks the pixel at offset i * 6 / 3 = 2i and drops the others; neighbours are not
    // averaged.
    const Surface large = patterned<Surface>(6, 4, 2);
    Surface shrunk(3, 2);
    EXPECT_TRUE(StretchBlt(shrunk, 0, 0, 3, 2, large, 0, 0, 6, 4, SRCCOPY));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(shrunk.pixel(x, y), large.pixel(2 * x, 2 * y)) << x << ", " << y;
}

struct StretchCase
{
    const char *name;
    // A negative sw or sh mirrors that axis, with sx or sy as the first column or row read. A
    // negative w or h draws nothing.
    int x, y, w, h, sx, sy, sw, sh;
    uint32_t rop;
    QRect expected; // empty: nothing drawn
};

class BlitStretchClipTest : public ::testing::TestWithParam<StretchCase>
{
};

// Destination 10x8, source 6x5.
TEST_P(BlitStretchClipTest, SkipsPixelsOffEitherSurface)
{
    const StretchCase c = GetParam();
    RecordingSurface dst = patterned<RecordingSurface>(10, 8, 1);
    const Surface src = patterned<Surface>(6, 5, 2);
    // Has to come before the call below, which overwrites dst.
    const Surface expected =
        referenceStretch(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, c.sw, c.sh, c.rop);

    EXPECT_TRUE(StretchBlt(dst, c.x, c.y, c.w, c.h, src, c.sx, c.sy, c.sw, c.sh, c.rop));
    EXPECT_TRUE(samePixels(dst, expected));
    EXPECT_EQ(dst.writes, writesFor(c.expected));
}

// SourceOffLeft maps its six columns to source columns -2, -2, -1, -1, 0, 0, so only the last two
// are drawn, at x = 5 and 6. In HugeSourceWidth the second column already maps to 715827882, far
// off the source, so one column remains.
INSTANTIATE_TEST_SUITE_P(
    Blit, BlitStretchClipTest,
    ::testing::Values(
        StretchCase{"Inside", 1, 1, 5, 4, 0, 0, 6, 5, SRCCOPY, QRect(1, 1, 5, 4)},
        StretchCase{"SourceOffLeft", 1, 1, 6, 2, -2, 0, 3, 1, SRCCOPY, QRect(5, 1, 2, 2)},
        StretchCase{"MirrorOffRight", 0, 0, 4, 3, 7, 0, -4, 3, SRCCOPY, QRect(2, 0, 2, 3)},
        StretchCase{"MirrorShrink", 0, 0, 4, 2, 5, 0, -6, 2, SRCCOPY, QRect(0, 0, 4, 2)},
        StretchCase{"MirrorOffBottom", 0, 0, 3, 4, 0, 6, 3, -4, SRCCOPY, QRect(0, 2, 3, 2)},
        StretchCase{"DestLeftTopMirrored", -2, -1, 5, 4, 4, 3, -5, -4, SRCAND, QRect(0, 0, 3, 3)},
        StretchCase{"DestRightBottom", 7, 5, 4, 4, 0, 0, 6, 5, SRCINVERT, QRect(7, 5, 3, 3)},
        StretchCase{"UpscaleInvert", 0, 0, 10, 8, 1, 1, 3, 2, SRCINVERT, QRect(0, 0, 10, 8)},
        StretchCase{"HugeSourceWidth", 2, 2, 3, 2, 0, 0, INT_MAX, 2, SRCCOPY, QRect(2, 2, 1, 2)},
        StretchCase{"WhollyOffSource", 0, 0, 3, 3, 6, 0, 3, 3, SRCCOPY, QRect()},
        StretchCase{"MirrorWhollyOffSource", 0, 0, 3, 3, -1, 0, -3, 3, SRCCOPY, QRect()},
        StretchCase{"WhollyOffDest", 10, 0, 3, 3, 0, 0, 3, 3, SRCCOPY, QRect()},
        StretchCase{"ZeroSourceWidth", 0, 0, 3, 3, 0, 0, 0, 3, SRCCOPY, QRect()},
        StretchCase{"NegativeWidth", 3, 0, -3, 3, 0, 0, 3, 3, SRCCOPY, QRect()}),
    caseName<StretchCase>);

} // namespace
} // namespace amorella
