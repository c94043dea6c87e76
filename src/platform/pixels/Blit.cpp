#include "platform/pixels/Blit.h"

#include "platform/pixels/Surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace amorella {

namespace {

constexpr uint32_t kOpaque = 0xff000000u;

// Pixels are kept opaque, so copy and AND leave the alpha byte 0xff by themselves;
// XOR would clear it. Each op works on one pixel or on a vector of four.
struct CopyOp
{
    template <class T> static T apply(T, T s) { return s; }
};
struct AndOp
{
    template <class T> static T apply(T d, T s) { return d & s; }
};
struct XorOp
{
    template <class T> static T apply(T d, T s) { return (d ^ s) | kOpaque; }
};

bool knownRop(uint32_t rop)
{
    return rop == SRCCOPY || rop == SRCAND || rop == SRCINVERT;
}

qsizetype strideOf(const Surface &surface)
{
    return surface.image().bytesPerLine() / qsizetype(sizeof(uint32_t));
}

// Trims one axis of a block so that it lies on both surfaces. 64-bit so that blocks
// near the int limits cannot wrap round onto the surface.
bool clipAxis(int &pos, int &srcPos, int &len, int dstSize, int srcSize)
{
    int64_t p = pos, sp = srcPos;
    const int64_t lead = std::max<int64_t>({0, -p, -sp});
    p += lead;
    sp += lead;
    const int64_t n = std::min({int64_t(len) - lead, dstSize - p, srcSize - sp});
    if (n <= 0)
        return false;
    pos = int(p);
    srcPos = int(sp);
    len = int(n);
    return true;
}

// Four pixels at a time: GCC at -O2 does not vectorise the plain loop by itself.
using Pixels4 = uint32_t __attribute__((vector_size(16)));

// Each group of four is loaded whole before it is stored, so walking away from the
// side being written is enough when the two rows overlap.
template <class Op> void combineRow(uint32_t *d, const uint32_t *s, int w)
{
    Pixels4 a, b;
    if (d > s) {
        int i = w;
        for (; i >= 4; i -= 4) {
            std::memcpy(&a, d + i - 4, sizeof a);
            std::memcpy(&b, s + i - 4, sizeof b);
            a = Op::apply(a, b);
            std::memcpy(d + i - 4, &a, sizeof a);
        }
        while (i-- > 0)
            d[i] = Op::apply(d[i], s[i]);
    } else {
        int i = 0;
        for (; i + 4 <= w; i += 4) {
            std::memcpy(&a, d + i, sizeof a);
            std::memcpy(&b, s + i, sizeof b);
            a = Op::apply(a, b);
            std::memcpy(d + i, &a, sizeof a);
        }
        for (; i < w; ++i)
            d[i] = Op::apply(d[i], s[i]);
    }
}

template <class Op>
void combineRows(uint32_t *d, qsizetype dStride, const uint32_t *s, qsizetype sStride, int w, int h)
{
    for (int row = 0; row < h; ++row, d += dStride, s += sStride)
        combineRow<Op>(d, s, w);
}

void copyRows(uint32_t *d, qsizetype dStride, const uint32_t *s, qsizetype sStride, int w, int h,
              bool sameRows)
{
    const size_t bytes = size_t(w) * sizeof(uint32_t);
    for (int row = 0; row < h; ++row, d += dStride, s += sStride) {
        if (sameRows)
            std::memmove(d, s, bytes);
        else
            std::memcpy(d, s, bytes);
    }
}

// Source index for each destination position along one axis of a stretch, kept only
// where both lie on their surfaces. The map is monotonic, so the kept positions are
// one run starting at `first`.
bool mapAxis(int pos, int len, int dstSize, int srcPos, int srcLen, int srcSize, int &first,
             std::vector<int> &map)
{
    const int64_t lo = std::max<int64_t>(0, -int64_t(pos));
    const int64_t hi = std::min<int64_t>(len, int64_t(dstSize) - pos);
    const int64_t step = srcLen < 0 ? -1 : 1;
    const int64_t span = std::abs(int64_t(srcLen));
    map.clear();
    for (int64_t i = lo; i < hi; ++i) {
        const int64_t at = srcPos + step * (i * span / len);
        if (at < 0 || at >= srcSize) {
            if (!map.empty())
                break;
            continue;
        }
        if (map.empty())
            first = int(pos + i);
        map.push_back(int(at));
    }
    return !map.empty();
}

template <class Op>
void stretchRows(Surface &dst, const QRect &area, const QImage &source,
                 const std::vector<int> &cols, const std::vector<int> &rows)
{
    for (int r = 0; r < area.height(); ++r) {
        uint32_t *d = dst.scanLine(area.y() + r) + area.x();
        const auto *s = reinterpret_cast<const uint32_t *>(source.constScanLine(rows[r]));
        for (int c = 0; c < area.width(); ++c)
            d[c] = Op::apply(d[c], s[cols[c]]);
    }
}

} // namespace

bool ClipBlit(int &x, int &y, int &w, int &h, QSize dstSize, int &sx, int &sy, QSize srcSize)
{
    return w > 0 && h > 0 && clipAxis(x, sx, w, dstSize.width(), srcSize.width()) &&
           clipAxis(y, sy, h, dstSize.height(), srcSize.height());
}

bool BitBlt(Surface &dst, int x, int y, int w, int h, const Surface &src, int sx, int sy,
            uint32_t rop)
{
    if (!knownRop(rop) || dst.isNull() || src.isNull())
        return false;
    if (w <= 0 || h <= 0)
        return true;
    if (!clipAxis(x, sx, w, dst.width(), src.width()) ||
        !clipAxis(y, sy, h, dst.height(), src.height()))
        return true;

    // Taking the destination row first detaches dst from any image data it shares with
    // src; after that, one buffer means it really is one surface.
    uint32_t *d = dst.scanLine(y) + x;
    const uint32_t *s = src.scanLine(sy) + sx;
    qsizetype dStride = strideOf(dst);
    qsizetype sStride = strideOf(src);
    const bool oneBuffer = dst.image().constBits() == src.image().constBits();
    if (oneBuffer && y > sy) {
        // Moving down: go bottom-up so no source row is overwritten before it is read.
        d += (h - 1) * dStride;
        s += (h - 1) * sStride;
        dStride = -dStride;
        sStride = -sStride;
    }

    switch (rop) {
    case SRCCOPY:
        copyRows(d, dStride, s, sStride, w, h, oneBuffer && y == sy);
        break;
    case SRCAND:
        combineRows<AndOp>(d, dStride, s, sStride, w, h);
        break;
    default:
        combineRows<XorOp>(d, dStride, s, sStride, w, h);
        break;
    }
    dst.written(QRect(x, y, w, h));
    return true;
}

bool StretchBlt(Surface &dst, int x, int y, int w, int h, const Surface &src, int sx, int sy,
                int sw, int sh, uint32_t rop)
{
    if (!knownRop(rop) || dst.isNull() || src.isNull())
        return false;
    if (w <= 0 || h <= 0 || sw == 0 || sh == 0)
        return true;

    std::vector<int> cols, rows;
    int left = 0, top = 0;
    if (!mapAxis(x, w, dst.width(), sx, sw, src.width(), left, cols) ||
        !mapAxis(y, h, dst.height(), sy, sh, src.height(), top, rows))
        return true;
    const QRect area(left, top, int(cols.size()), int(rows.size()));

    // Holding a reference to the source data makes the first write into dst copy it
    // when both are one image, so the source is read as it was before the blit.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is the point
    const QImage source = src.image();
    switch (rop) {
    case SRCCOPY:
        stretchRows<CopyOp>(dst, area, source, cols, rows);
        break;
    case SRCAND:
        stretchRows<AndOp>(dst, area, source, cols, rows);
        break;
    default:
        stretchRows<XorOp>(dst, area, source, cols, rows);
        break;
    }
    dst.written(area);
    return true;
}

} // namespace amorella
