#pragma once

#include <QSize>
#include <cstdint>

namespace amorella {

class Surface;

// Raster operations, with the values the program has always passed.
enum RasterOp : uint32_t {
    SRCCOPY = 0x00CC0020,   // dest = source
    SRCAND = 0x008800C6,    // dest = dest AND source
    SRCINVERT = 0x00660046, // dest = dest XOR source
};

// Copies a w x h block from (sx, sy) of src to (x, y) of dst with the operation rop.
// Clipped against both surfaces; parts off either surface are left out, never an error,
// and a block of zero or negative size draws nothing. Within one surface an overlapping
// copy reads the source as it was before the copy.
// Returns false only for an unknown rop or a null surface; then nothing is drawn.
bool BitBlt(Surface &dst, int x, int y, int w, int h, const Surface &src, int sx, int sy,
            uint32_t rop);

// Trims a w x h block copied from (sx, sy) of a srcSize surface to (x, y) of a dstSize
// one to the part that lies on both, as BitBlt trims it; false when no part does.
bool ClipBlit(int &x, int &y, int &w, int &h, QSize dstSize, int &sx, int &sy, QSize srcSize);

// Scales the sw x sh block at (sx, sy) of src into the w x h block at (x, y) of dst
// (nearest pixel). A negative sw mirrors: the source columns are taken from sx leftwards,
// so StretchBlt(d, 0, 0, w, h, s, w - 1, 0, -w, h, SRCCOPY) flips s left to right.
// A negative sh mirrors top to bottom the same way. Destination pixels whose source
// pixel lies off src are left as they were; the destination is clipped as by BitBlt.
// A zero or negative w or h, or a zero sw or sh, draws nothing. Within one surface the
// source is read as it was before the blit. Returns false as BitBlt does.
bool StretchBlt(Surface &dst, int x, int y, int w, int h, const Surface &src, int sx, int sy,
                int sw, int sh, uint32_t rop);

} // namespace amorella
