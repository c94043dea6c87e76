/*
 * Shrinks or enlarges 32-bit pictures by averaging blocks of source pixels, and works out which
 * part of the scaled picture a changed source area affects. Both map coordinates from the full
 * sizes in 64-bit integers, so redrawing only the rectangle from ScaledArea() gives the same
 * pixels as scaling the whole.
 */
#include "platform/pixels/AreaScale.h"

#include <algorithm>
#include <cstdint>

namespace amorella {

namespace {

// [first, last) of the source pixels under destination pixel i, at least one.
void SourceSpan(int i, int from, int to, int &first, int &last)
{
    // The start rounds down and the end up, so neighbouring spans may share a pixel: from 5 to 2,
    // pixel 0 takes 0 to 2 and pixel 1 takes 2 to 4.
    first = static_cast<int>(int64_t(i) * from / to);
    last = static_cast<int>((int64_t(i + 1) * from + to - 1) / to);
    last = std::clamp(last, first + 1, std::max(from, first + 1));
    first = std::min(first, from - 1);
}

} // namespace

QRect ScaledArea(const QRect &area, QSize from, QSize to)
{
    if (from.isEmpty() || to.isEmpty())
        return {};
    const auto down = [](int v, int f, int t) { return static_cast<int>(int64_t(v) * t / f); };
    const auto up = [](int v, int f, int t) {
        return static_cast<int>((int64_t(v) * t + f - 1) / f);
    };
    const QRect clipped = area.intersected(QRect(QPoint(), from));
    if (clipped.isEmpty())
        return {};
    const int left = down(clipped.left(), from.width(), to.width());
    const int top = down(clipped.top(), from.height(), to.height());
    // QRect's right edge is inclusive, hence the + 1 here and the - 1 below: columns 3 to 4, from
    // 10 to 4, give left 1 and right 2, so column 1 alone.
    const int right = up(clipped.right() + 1, from.width(), to.width());
    const int bottom = up(clipped.bottom() + 1, from.height(), to.height());
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(), to));
}

void ScaleArea(const QImage &from, QImage &to, const QRect &area)
{
    const QRect target = area.intersected(to.rect());
    if (from.isNull() || target.isEmpty())
        return;
    const int fw = from.width(), fh = from.height(), tw = to.width(), th = to.height();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        int y0, y1;
        SourceSpan(y, fh, th, y0, y1);
        auto *out = reinterpret_cast<uint32_t *>(to.scanLine(y));
        for (int x = target.left(); x <= target.right(); ++x) {
            int x0, x1;
            SourceSpan(x, fw, tw, x0, x1);
            uint32_t r = 0, g = 0, b = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const auto *row = reinterpret_cast<const uint32_t *>(from.constScanLine(sy));
                for (int sx = x0; sx < x1; ++sx) {
                    r += (row[sx] >> 16) & 0xff;
                    g += (row[sx] >> 8) & 0xff;
                    b += row[sx] & 0xff;
                }
            }
            const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            // Adding n / 2 rounds to nearest: 255 and 0 average to 128.
            out[x] =
                0xff000000u | ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | (b + n / 2) / n;
        }
    }
}

} // namespace amorella
