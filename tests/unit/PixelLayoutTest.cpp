/*
 * Checks how rows of 32-bit pixels, red above green above blue, become the bytes an X server
 * reads. Each PackCase holds a layout, some pixels and the finished row; the parameterized test
 * sizes a zeroed buffer with rowBytes, fills it with packRow and compares it whole, padding
 * included. A separate test fixes which layouts isDirect accepts.
 */
#include "platform/x11/ImageWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace amorella {
namespace {

struct PackCase
{
    const char *name;
    PixelLayout layout;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> bytes; // one padded row
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the struct
// as raw bytes.
void PrintTo(const PackCase &c, std::ostream *out)
{
    *out << c.name;
}

// The order is red, green and blue mask, bits per pixel, scanline padding in bits, most
// significant byte first.
constexpr PixelLayout Rgb565{0xf800, 0x07e0, 0x001f, 16, 32, false};
constexpr PixelLayout Rgb555{0x7c00, 0x03e0, 0x001f, 16, 32, false};

class PixelLayoutTest : public testing::TestWithParam<PackCase>
{
};

// The row as the server reads it: the visual's masks, its bits per pixel, its byte order
// and the scanline padding (the pad bytes stay zero).
TEST_P(PixelLayoutTest, PacksRowForTheServer)
{
    const PackCase &c = GetParam();
    // Three 16-bit pixels take 6 bytes, which padding to 32 bits makes 8.
    std::vector<uint8_t> row(c.layout.rowBytes(int(c.pixels.size())), 0);
    ASSERT_EQ(row.size(), c.bytes.size());
    c.layout.packRow(c.pixels.data(), int(c.pixels.size()), row.data());
    EXPECT_EQ(row, c.bytes);
}

// In TenBits the red 0x80 gives 128 * 1023 / 255 = 513.5, rounded to 514 (0x202); shifted by 20
// that is 0x20200000, stored low byte first.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PixelLayoutTest,
    testing::Values(
        // Red, green and blue; then 5 of 255, 0.6 of 31, which rounds up to 1.
        PackCase{"Rgb565",
                 Rgb565,
                 {0xffff0000, 0xff00ff00, 0xff0000ff},
                 {0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00, 0x00, 0x00}},
        PackCase{"Rgb555Rounded", Rgb555, {0xff050505}, {0x21, 0x04, 0x00, 0x00}},
        PackCase{"Rgb565MsbFirst",
                 PixelLayout{0xf800, 0x07e0, 0x001f, 16, 32, true},
                 {0xffff0000},
                 {0xf8, 0x00, 0x00, 0x00}},
        PackCase{"Packed24",
                 PixelLayout{0xff0000, 0xff00, 0xff, 24, 32, false},
                 {0xff123456, 0xffabcdef},
                 {0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x00, 0x00}},
        PackCase{"TenBits",
                 PixelLayout{0x3ff00000, 0xffc00, 0x3ff, 32, 32, false},
                 {0xffffffff, 0xff800000},
                 {0xff, 0xff, 0xff, 0x3f, 0x00, 0x00, 0x20, 0x20}},
        PackCase{"Bgr233Pad8",
                 PixelLayout{0x07, 0x38, 0xc0, 8, 8, false},
                 {0xffff0000, 0xff0000ff, 0xffffffff},
                 {0x07, 0xc0, 0xff}}),
    [](const testing::TestParamInfo<PackCase> &c) { return std::string(c.param.name); });

TEST(PixelLayout, OnlyTheServersOwnRgb32IsCopiedAsItIs)
{
    EXPECT_TRUE((PixelLayout{0xff0000, 0xff00, 0xff, 32, 32, false}.isDirect()));
    EXPECT_FALSE((PixelLayout{0xff, 0xff00, 0xff0000, 32, 32, false}.isDirect()));
    EXPECT_FALSE((PixelLayout{0xff0000, 0xff00, 0xff, 32, 32, true}.isDirect()));
    EXPECT_FALSE(Rgb565.isDirect());
}

} // namespace
} // namespace amorella
