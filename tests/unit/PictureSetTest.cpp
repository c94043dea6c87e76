/*
 * Checks the built-in pictures, their masks and the program icon by looking at pixels and at the
 * stored bitmap headers. A table gives the size and mask depth of each picture; the parameterised
 * tests run over it at the scales 1 to 4, reading images through LoadPicture and LoadMask and raw
 * files through the resource names. In a mask, black marks pixels the picture covers and white
 * those where the screen shows through. The later tests pin down single drawings, with coordinates
 * given at scale 1 and multiplied by the scale where larger ones are tested.
 */
#include "engine/PictureSet.h"
#include "TestApplication.h"
#include "platform/dialogkit/ProgramIcon.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPixmap>
#include <QSet>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace amorella {
namespace {

// The alpha byte is part of the value: pixels of an RGB32 image read back as opaque, so a
// comparison with plain 0 would never match.
constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kWhite = 0xffffffffu;

// Width and height are those at scale 1. maskBits is the colour depth of the mask's file, not of
// the loaded image, which is RGB32 either way.
struct PictureCase
{
    int index;
    int width;
    int height;
    int maskBits;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of PictureCase.
// Without it, a failing case would be shown as raw bytes.
void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << "picture " << c.index;
}

const PictureCase kPictures[] = {
    {0, 104, 104, 1},  {1, 104, 104, 1},  {2, 104, 104, 1},  {3, 120, 50, 1},   {4, 120, 50, 1},
    {5, 75, 16, 1},    {6, 220, 162, 4},  {7, 75, 16, 1},    {8, 260, 260, 4},  {9, 260, 260, 4},
    {10, 260, 260, 4}, {11, 260, 260, 4}, {12, 260, 260, 4}, {13, 220, 162, 4}, {14, 220, 162, 4},
    {15, 212, 142, 4}, {16, 212, 142, 4}};

// The fields of a BMP file's headers that say how it is stored.
struct BmpHeader
{
    // Stays false when the file cannot be opened or does not have the expected headers; the other
    // fields then mean nothing.
    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    int bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    QRgb firstColour = 0;
};

// Reads an unsigned little-endian number of up to four bytes. The caller makes sure that at +
// bytes lies within the data.
uint32_t le(const QByteArray &data, int at, int bytes)
{
    uint32_t v = 0;
    // Starts at the highest byte and shifts it up as lower ones follow: 28 00 00 00 in hex gives
    // 40. The cast to uint8_t keeps a byte above 127 from spreading its sign into the upper bits.
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(data[at + i]);
    return v;
}

BmpHeader readBmpHeader(const QString &resource)
{
    QFile file(resource);
    BmpHeader h;
    if (!file.open(QIODevice::ReadOnly))
        return h;
    const QByteArray data = file.readAll();
    // 58 bytes are the 14-byte file header, the 40-byte info header and one palette entry of 4.
    // The info header begins with its own size, so 40 confirms that the offsets below apply.
    if (data.size() < 58 || !data.startsWith("BM") || le(data, 14, 4) != 40)
        return h;
    h.valid = true;
    h.width = int32_t(le(data, 18, 4));
    // The height is signed: a bitmap stored top row first has a negative one and would fail the
    // comparison with the table.
    h.height = int32_t(le(data, 22, 4));
    h.bitsPerPixel = int(le(data, 28, 2));
    h.compression = le(data, 30, 4);
    h.coloursUsed = le(data, 46, 4);
    // Palette entries are stored blue, green, red, hence the falling offsets.
    h.firstColour = qRgb(uint8_t(data[56]), uint8_t(data[55]), uint8_t(data[54]));
    return h;
}

// The point must lie inside the mask.
bool covered(const QImage &mask, int x, int y)
{
    return mask.pixel(x, y) == kBlack;
}

int coveredCount(const QImage &mask, const QRect &area)
{
    int n = 0;
    // bottom() and right() of a QRect are the last row and column inside it, so the loops include
    // them. The area must lie within the mask.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += covered(mask, x, y);
    return n;
}

// The smallest rectangle holding every covered pixel.
QRect coveredBounds(const QImage &mask)
{
    // Starts as a null rectangle, which a union ignores, so the first covered pixel sets the
    // bounds. A mask with nothing covered gives a rectangle of width and height 0.
    QRect bounds;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (covered(mask, x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

class PictureTest : public ::testing::TestWithParam<PictureCase>
{
};

// Each test looks at the picture at every scale the set has.
constexpr int kScales[] = {1, 2, 3, 4};

TEST_P(PictureTest, HasItsSizeAndRgb32Pixels)
{
    const PictureCase c = GetParam();
    for (int scale : kScales) {
        SCOPED_TRACE(testing::Message() << "at " << scale << "x");
        const QImage colour = LoadPicture(c.index, scale);
        const QImage mask = LoadMask(c.index, scale);
        // Fatal, unlike the size checks, because a missing image leaves nothing further to
        // compare.
        ASSERT_FALSE(colour.isNull());
        ASSERT_FALSE(mask.isNull());
        EXPECT_EQ(colour.size(), QSize(c.width, c.height) * scale);
        EXPECT_EQ(mask.size(), QSize(c.width, c.height) * scale);
        EXPECT_EQ(colour.format(), QImage::Format_RGB32);
        EXPECT_EQ(mask.format(), QImage::Format_RGB32);
    }
}

// Sorts pixels by their mask value: black counts as covered, whatever the colour; white demands
// black in the colour picture; anything else is a faulty mask.
TEST_P(PictureTest, MaskIsBlackAndWhiteAndColourIsBlackWhereTheScreenShows)
{
    const PictureCase c = GetParam();
    for (int scale : kScales) {
        SCOPED_TRACE(testing::Message() << "at " << scale << "x");
        const QImage colour = LoadPicture(c.index, scale);
        const QImage mask = LoadMask(c.index, scale);
        // The loop reads both images at the same coordinates, so their sizes must agree first.
        ASSERT_EQ(colour.size(), mask.size());
        int coveredPixels = 0, strayColour = 0, otherMaskValues = 0;
        // Collects colours over the whole picture. The limit of 16 is what a bitmap of 4 bits per
        // pixel can hold.
        QSet<QRgb> colours;
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                const QRgb m = mask.pixel(x, y), p = colour.pixel(x, y);
                colours.insert(p);
                if (m == kBlack)
                    ++coveredPixels;
                else if (m != kWhite)
                    ++otherMaskValues;
                else if (p != kBlack)
                    ++strayColour;
            }
        }
        EXPECT_EQ(otherMaskValues, 0);
        EXPECT_EQ(strayColour, 0) << "colour outside the mask would tint the desktop";
        EXPECT_LE(colours.size(), 16);
        // Something is drawn, and the screen shows around it.
        EXPECT_GT(coveredPixels, mask.width() * mask.height() / 50);
        // The lower bound above is a fiftieth of the area, 216 of the 10816 pixels of a 104 by 104
        // picture; this one fails a mask that covers everything.
        EXPECT_LT(coveredPixels, mask.width() * mask.height());
        EXPECT_EQ(mask.pixel(0, mask.height() - 1), kWhite) << "a corner should show the desktop";
    }
}

// Reads the files themselves, since loading turns them into RGB32 and hides the stored depth.
TEST_P(PictureTest, IsStoredAsA16ColourBitmapWithAMaskOfItsDepth)
{
    const PictureCase c = GetParam();
    for (int scale : kScales) {
        SCOPED_TRACE(testing::Message() << "at " << scale << "x");
        const BmpHeader colour = readBmpHeader(PictureResource(c.index, scale));
        ASSERT_TRUE(colour.valid);
        EXPECT_EQ(colour.bitsPerPixel, 4);
        EXPECT_EQ(colour.compression, 0u);
        // A bitmap may write 0 here to mean the full palette; these files have to state the 16.
        EXPECT_EQ(colour.coloursUsed, 16u);
        EXPECT_EQ(colour.firstColour, qRgb(0, 0, 0));
        EXPECT_EQ(colour.width, c.width * scale);
        EXPECT_EQ(colour.height, c.height * scale);

        const BmpHeader mask = readBmpHeader(MaskResource(c.index, scale));
        ASSERT_TRUE(mask.valid);
        EXPECT_EQ(mask.bitsPerPixel, c.maskBits);
        EXPECT_EQ(mask.compression, 0u);
        EXPECT_EQ(mask.width, c.width * scale);
        EXPECT_EQ(mask.height, c.height * scale);
    }
}

// A larger scale draws the artwork anew: its mask, taken back to scale 1 block by block,
// is the mask at scale 1 but for the edges, and its edges are finer than whole blocks.
TEST_P(PictureTest, LargerScalesAreDrawnAnewNotEnlarged)
{
    const PictureCase c = GetParam();
    // The scale is left at its default of 1, which the size check in the loop relies on.
    const QImage one = LoadMask(c.index);
    for (int scale : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "at " << scale << "x");
        const QImage mask = LoadMask(c.index, scale);
        const QImage colour = LoadPicture(c.index, scale);
        ASSERT_EQ(mask.size(), one.size() * scale);
        int agree = 0, mixedBlocks = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                // The square of pixels that stands for one pixel at scale 1: at scale 3, pixel (2,
                // 1) becomes the 3 by 3 block at (6, 3).
                const QRect block(x * scale, y * scale, scale, scale);
                const int n = coveredCount(mask, block);
                // Majority vote: the block counts as covered if more than half of it is. At scale
                // 3 that takes 5 of 9 pixels; at scale 2 a tie of 2 in 4 counts as not covered.
                agree += (2 * n > scale * scale) == covered(one, x, y);
                // A block is uniform if the mask treats it as one and its colours are alike. Plain
                // enlargement would make every block uniform and leave mixedBlocks at 0.
                bool uniform = n == 0 || n == scale * scale;
                for (int by = block.top(); by <= block.bottom() && uniform; ++by)
                    for (int bx = block.left(); bx <= block.right() && uniform; ++bx)
                        uniform = colour.pixel(bx, by) == colour.pixel(block.topLeft());
                mixedBlocks += !uniform;
            }
        }
        const int pixels = one.width() * one.height();
        // For a 104 by 104 picture at least 10492 of 10816 pixels must agree, which leaves 324 for
        // edges that fall differently.
        EXPECT_GT(agree, pixels * 97 / 100);
        EXPECT_GT(mixedBlocks, 0) << "every block of pixels alike: enlarged, not drawn";
    }
}

// Runs the four tests above once for each row of the table, so a new picture needs only a new row.
INSTANTIATE_TEST_SUITE_P(EveryPicture, PictureTest, ::testing::ValuesIn(kPictures));

TEST(PictureSet, IndexesOutsideTheSetGiveNothing)
{
    // Covers the values next to the valid range and the extremes of int, where arithmetic on an
    // unchecked index could overflow.
    for (int index : {-1, kPictureCount, 18, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(LoadPicture(index).isNull());
        EXPECT_TRUE(LoadMask(index).isNull());
        EXPECT_TRUE(PictureResource(index).isEmpty());
        EXPECT_TRUE(MaskResource(index).isEmpty());
    }
    // Picture 1 exists, so the scale alone must cause the empty results. Values are taken from
    // both sides of the range 1 to 4.
    for (int scale : {0, -1, 5, 8, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        EXPECT_TRUE(LoadPicture(1, scale).isNull());
        EXPECT_TRUE(LoadMask(1, scale).isNull());
        EXPECT_TRUE(PictureResource(1, scale).isEmpty());
    }
}

// The arrows' shafts are black in the colour picture: they exist only in the mask.
TEST(PictureSet, ArrowShaftsAreBlackPixelsTheMaskCovers)
{
    for (int index : {5, 7}) {
        SCOPED_TRACE(index);
        const QImage colour = LoadPicture(index);
        const QImage mask = LoadMask(index);
        // The shaft lies on rows 7 and 8, the middle of the 16-pixel height.
        for (int x = 20; x <= 50; ++x) {
            for (int y : {7, 8}) {
                EXPECT_TRUE(covered(mask, x, y)) << x << "," << y;
                EXPECT_EQ(colour.pixel(x, y), kBlack) << x << "," << y;
            }
        }
        // Feathers at the right end, in colour.
        int feathers = 0;
        // Counts coloured covered pixels in the last 19 columns, an area of 304 pixels.
        for (int y = 0; y < 16; ++y)
            for (int x = 56; x < 75; ++x)
                feathers += covered(mask, x, y) && colour.pixel(x, y) != kBlack;
        EXPECT_GT(feathers, 60);
    }
    // The flying arrow has a coloured head at its left end; the stuck one a cut shaft.
    const QImage flying = LoadPicture(7), stuck = LoadPicture(5);
    // Covered in the mask but black in colour, column 0 shows that the shaft runs to the edge,
    // while the loop below rules out a coloured head in the first 20 columns.
    const QImage stuckMask = LoadMask(5);
    EXPECT_NE(flying.pixel(5, 8), kBlack);
    EXPECT_TRUE(covered(stuckMask, 0, 7));
    EXPECT_EQ(stuck.pixel(0, 7), kBlack);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(stuck.pixel(x, y), kBlack) << x << "," << y;
}

// What the scenes assume of the drawings, at every scale: where the heart's middle is,
// where a rocket's nose and a launcher's muzzle sit, where the cupid's arrow lies.
TEST(PictureSet, DrawingsSitWhereTheScenesExpectThem)
{
    for (int s : kScales) {
        SCOPED_TRACE(testing::Message() << "at " << s << "x");
        for (int index : {0, 1, 2}) {
            SCOPED_TRACE(index);
            // Positions and tolerances grow with the scale: at scale 2 the middle may lie 8 pixels
            // off 104 vertically and 10 horizontally.
            const QRect heart = coveredBounds(LoadMask(index, s));
            EXPECT_GE(heart.width(), 85 * s);
            EXPECT_GE(heart.height(), 85 * s);
            EXPECT_NEAR(heart.center().y(), 52 * s, 4 * s);
            EXPECT_NEAR(heart.center().x(), 52 * s, 5 * s);
            EXPECT_TRUE(covered(LoadMask(index, s), 52 * s, 52 * s));
        }
        for (int index : {3, 4}) {
            SCOPED_TRACE(index);
            const QImage mask = LoadMask(index, s);
            const QImage colour = LoadPicture(index, s);
            // Looks at rows 20 to 30 of the three leftmost columns, so the drawing has to begin at
            // the picture's edge rather than somewhere inside it.
            EXPECT_GT(coveredCount(mask, QRect(0, 20 * s, 3 * s, 11 * s)), 0) << "nose at the left";
            const QRgb nose = colour.pixel(12 * s, 25 * s);
            EXPECT_GT(qRed(nose), 2 * qGreen(nose)) << "a red nose";
            EXPECT_NEAR(coveredBounds(mask).center().y(), 25 * s, 2 * s);
        }
        for (int index : {15, 16}) {
            SCOPED_TRACE(index);
            // The rows checked are 60 to 79 at scale 1 and 120 to 159 at scale 2, so the
            // launcher's opening is as high as the rocket's body.
            const QImage mask = LoadMask(index, s);
            // The rocket flies 45 rows below the villain's top, its body on rows 15 to 34.
            for (int y = (45 + 15) * s; y < (45 + 35) * s; ++y)
                EXPECT_TRUE(covered(mask, 2 * s, y)) << "muzzle at row " << y;
            EXPECT_EQ(coveredCount(mask, QRect(0, 0, 12 * s, 50 * s)), 0)
                << "nothing above the muzzle";
        }
        for (int index : {13, 14}) {
            SCOPED_TRACE(index);
            const QImage colour = LoadPicture(index, s);
            const QImage mask = LoadMask(index, s);
            // The arrowhead: coloured, near the left edge, on the rows of the flying arrow
            // (94 below the cupid's top) only.
            int head = 0, elsewhere = 0;
            // Scans the 12 leftmost columns and sorts covered pixels by row. The band from 94 up
            // to 110 is 16 rows, the height of the arrow pictures.
            for (int y = 0; y < colour.height(); ++y) {
                for (int x = 0; x < 12 * s; ++x) {
                    if (!covered(mask, x, y))
                        continue;
                    (y >= 94 * s && y < 110 * s ? head : elsewhere) += 1;
                }
            }
            // An area grows with the square of the scale: more than 20 pixels at scale 1, more
            // than 80 at scale 2.
            EXPECT_GT(head, 20 * s * s);
            EXPECT_EQ(elsewhere, 0);
            // The OR of two pixels is black only if both are, since a colour bit set in either
            // would remain.
            EXPECT_EQ(colour.pixel(40 * s, 102 * s) | colour.pixel(40 * s, 101 * s), kBlack)
                << "the shaft";
        }
    }
}

// The last explosion frame leaves a black blot with a ragged edge and spatters around it.
TEST(PictureSet, BurnMarkIsARaggedBlackBlot)
{
    const QImage colour = LoadPicture(12);
    const QImage mask = LoadMask(12);
    // ASSERT ends the test at the first coloured pixel instead of reporting up to 67600 of them.
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            ASSERT_EQ(colour.pixel(x, y), kBlack) << x << "," << y;

    const QRect bounds = coveredBounds(mask);
    EXPECT_GE(bounds.width(), 180);
    EXPECT_LE(bounds.width(), 250);
    EXPECT_NEAR(bounds.center().x(), 130, 15);
    EXPECT_NEAR(bounds.center().y(), 130, 15);
    // The share of the whole picture that is covered, spatters included.
    const double share = coveredCount(mask, mask.rect()) / double(mask.width() * mask.height());
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.7);

    // Along rays from the middle, the blot's edge comes at very different distances.
    double nearest = 1e9, farthest = 0;
    for (int ray = 0; ray < 72; ++ray) {
        // 72 steps of pi / 36, or 5 degrees, go once round the circle.
        const double a = ray * M_PI / 36;
        int r = 0;
        // The limit on r is tested first and keeps the point inside the picture: at r = 129 the
        // coordinates reach 259 at most and 1 at least, within 260 by 260.
        while (r < 130 && covered(mask, 130 + int(r * std::cos(a)), 130 + int(r * std::sin(a))))
            ++r;
        nearest = std::min(nearest, double(r));
        farthest = std::max(farthest, double(r));
    }
    EXPECT_GT(nearest, 50);
    // The farthest edge must be over a quarter farther out than the nearest: with 80 as the
    // nearest, more than 100. A smooth disc around the middle would stay close to 1.
    EXPECT_GT(farthest / nearest, 1.25);

    // Spatters: covered pixels that the blot does not reach.
    std::vector<bool> seen(size_t(mask.width() * mask.height()));
    // A flood fill from the middle, with its own stack because recursion over tens of thousands of
    // pixels could go too deep.
    std::vector<QPoint> todo{{130, 130}};
    int blot = 0;
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        // The bounds check must come first, as it protects both the index into seen and the mask
        // lookup. A point can be queued by several neighbours; testing seen on removal counts it
        // just once.
        if (!mask.rect().contains(p) || seen[size_t(p.y() * mask.width() + p.x())] ||
            !covered(mask, p.x(), p.y()))
            continue;
        seen[size_t(p.y() * mask.width() + p.x())] = true;
        ++blot;
        // Neighbours share a side, so a pixel touching the blot only at a corner counts as a
        // spatter.
        todo.insert(todo.end(),
                    {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
    }
    EXPECT_GT(coveredCount(mask, mask.rect()) - blot, 100) << "spatters around the blot";
}

TEST(PictureSet, ProgramIconIsThe32PixelHeart)
{
    // This icon has no alpha channel, so the surroundings of the heart are plain black, unlike in
    // the icon set below.
    const QImage icon = ProgramIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.format(), QImage::Format_RGB32);
    EXPECT_EQ(icon.pixel(0, 31), kBlack);
    const QRgb middle = icon.pixel(16, 17);
    EXPECT_GT(qRed(middle), 150);
    EXPECT_LT(qGreen(middle), 80);
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colours.insert(icon.pixel(x, y));
    EXPECT_LE(colours.size(), 16);
}

TEST(PictureSet, IconSetHasEverySizeWithTransparency)
{
    // Must come before the icons are made, since Qt needs a GUI application object before it can
    // create pixmaps.
    EnsureGuiApplication();
    const QIcon icons = ProgramIconSet();
    ASSERT_FALSE(icons.isNull());
    for (int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icons.availableSizes().contains(QSize(size, size)));
        const QImage image = icons.pixmap(QSize(size, size)).toImage();
        // QIcon may return a pixmap smaller than asked for, so the size is checked before pixels
        // are read at positions derived from it.
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << "corner is clear";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "heart is solid";
    }
}

} // namespace
} // namespace amorella
