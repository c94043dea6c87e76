/*
 * Writes an indexed picture as a 1-bit or 4-bit BMP and proves the result by reading it back.
 * EncodeBmp appends the headers, the palette and the packed rows in file order through
 * little-endian helpers. CheckBmp then decodes those bytes with Qt and compares colours with the
 * same IndexedImage, so the two must agree on palette and row order.
 */
#include "Bmp.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace spritegen {
namespace {

void put16(QByteArray &out, uint32_t v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

QByteArray EncodeBmp(const IndexedImage &image)
{
    const int bits = image.bitsPerPixel();
    const uint32_t colours = bits == 1 ? 2 : 16;
    // Rows are padded to whole 32-bit words: 33 pixels at 4 bits are 132 bits, so (132 + 31) / 32
    // = 5 words, or 20 bytes.
    const uint32_t stride = ((uint32_t(image.width) * uint32_t(bits) + 31) / 32) * 4;
    const uint32_t pixelBytes = stride * uint32_t(image.height);
    const uint32_t offset = 14 + 40 + 4 * colours;

    QByteArray out;
    out.reserve(int(offset + pixelBytes));
    out.append("BM", 2);
    put32(out, offset + pixelBytes);
    put32(out, 0);
    put32(out, offset);

    put32(out, 40);
    put32(out, uint32_t(image.width));
    put32(out, uint32_t(image.height)); // positive: rows run bottom to top
    put16(out, 1);
    put16(out, uint32_t(bits));
    put32(out, 0); // BI_RGB
    put32(out, pixelBytes);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);

    for (uint32_t i = 0; i < colours; ++i) {
        // The header promises 2 or 16 colours, so a shorter palette is filled up with black.
        const QRgb c = i < image.palette.size() ? image.palette[i] : qRgb(0, 0, 0);
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }

    for (int y = image.height - 1; y >= 0; --y) {
        QByteArray row(int(stride), '\0');
        for (int x = 0; x < image.width; ++x) {
            const uint8_t index = image.at(x, y);
            if (bits == 1) {
                if (index)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                // The left pixel of each pair takes the high half of the byte.
                const int shift = x % 2 ? 0 : 4;
                row[x / 2] = char(row[x / 2] | ((index & 0x0f) << shift));
            }
        }
        out.append(row);
    }
    return out;
}

QString CheckBmp(const QByteArray &file, const IndexedImage &image)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return QStringLiteral("QImage cannot read it: %1").arg(reader.errorString());
    if (decoded.width() != image.width || decoded.height() != image.height)
        return QStringLiteral("QImage reads it as %1x%2")
            .arg(decoded.width())
            .arg(decoded.height());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Each index needs an entry in the palette itself here. Alpha is forced on both sides
            // so that only colour counts.
            const QRgb want = image.palette[image.at(x, y)] | 0xff000000u;
            const QRgb got = decoded.pixel(x, y) | 0xff000000u;
            if (want != got)
                return QStringLiteral("pixel %1,%2 reads as #%3, written as #%4")
                    .arg(x)
                    .arg(y)
                    .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(want & 0xffffff, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace spritegen
