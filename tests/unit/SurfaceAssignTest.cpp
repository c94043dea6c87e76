#include "platform/pixels/Surface.h"

#include <gtest/gtest.h>

namespace amorella {
namespace {

// Palette indexes 0..5 on 4 colours: the last two lie past the palette's end.
QImage Indexed(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(1, 2, 3)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar((x + 2 * y) % 6);
    return image;
}

// A picture loaded into a holder: the pixels Qt's own conversion makes (opaque, left for
// right where mirrored), from palette indexes and from 32-bit pixels alike.
TEST(SurfaceAssignTest, PictureBecomesOpaquePixelsMirroredWhereAsked)
{
    QImage rgb(7, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            rgb.setPixel(x, y, qRgba(x * 30, y * 80, 5, x * 20));
    for (const QImage &picture : {Indexed(9, 4), rgb}) {
        SCOPED_TRACE(picture.format());
        const QImage want =
            picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
        for (bool mirrored : {false, true}) {
            Surface s;
            s.assignPicture(picture, mirrored);
            ASSERT_EQ(s.rect(), picture.rect());
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const int from = mirrored ? picture.width() - 1 - x : x;
                    ASSERT_EQ(s.pixel(x, y), (want.pixel(from, y) & 0xffffffu) | 0xff000000u)
                        << x << "," << y << (mirrored ? " mirrored" : "");
                }
        }
    }
}

// The holder's own pixels are written over, unless another copy shares them or the size
// changes; what shared them keeps its pixels.
TEST(SurfaceAssignTest, ReusesItsOwnPixelsOnly)
{
    Surface s;
    s.assignPicture(Indexed(9, 4));
    const uchar *block = s.image().constBits();
    s.assignPicture(Indexed(9, 4), true);
    EXPECT_EQ(s.image().constBits(), block);

    const Surface copy = s;
    const uint32_t kept = copy.pixel(0, 0);
    s.assignPicture(Indexed(9, 4), false);
    EXPECT_NE(s.image().constBits(), copy.image().constBits());
    EXPECT_EQ(copy.pixel(0, 0), kept);
    EXPECT_NE(s.pixel(0, 0), kept);

    s.assignPicture(Indexed(5, 4));
    EXPECT_EQ(s.rect(), QRect(0, 0, 5, 4));
    s.assignPicture(QImage());
    EXPECT_TRUE(s.isNull());
}

} // namespace
} // namespace amorella
