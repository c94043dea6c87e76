#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <vector>

namespace spritegen {

// Palette indexes, one byte per pixel, rows top to bottom.
struct IndexedImage
{
    int width = 0;
    int height = 0;
    std::vector<QRgb> palette; // 2 entries for 1 bit per pixel, 16 for 4
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int bitsPerPixel() const { return palette.size() <= 2 ? 1 : 4; }
};

// An uncompressed Windows bitmap (BITMAPINFOHEADER, bottom-up rows): QImage writes
// neither 4-bit nor 1-bit BMP files.
QByteArray EncodeBmp(const IndexedImage &image);

// Decodes the file with QImage and compares every pixel with the palette colour it
// should have; returns what differs, or an empty string.
QString CheckBmp(const QByteArray &file, const IndexedImage &image);

} // namespace spritegen
