#pragma once

#include <QRect>

namespace amorella {

class Surface;

// What the scenes draw on and read back from: the screen's pixels, kept in memory (a
// ScreenSurface) or in the X server (a ScreenPixmap). Copies to and from it clip as
// BitBlt clips.
class Screen
{
public:
    virtual ~Screen() = default;

    virtual QRect rect() const = 0;
    // The pixels themselves when they are kept in memory, else null.
    virtual Surface *pixels() = 0;
    // BitBlt SRCCOPY from the screen: the w x h block at (sx, sy) to (x, y) of dst.
    virtual void read(Surface &dst, int x, int y, int w, int h, int sx, int sy) = 0;
    // BitBlt SRCCOPY onto the screen: the w x h block at (sx, sy) of src to (x, y).
    virtual void write(int x, int y, int w, int h, const Surface &src, int sx, int sy) = 0;
    // Room for a write of area (on the screen) in the screen's own form, for a writer that
    // makes those pixels anyway: rows of opaque Format_RGB32 pixels, stride pixels apart.
    // Null where the screen has no such room; endWrite() then shows what was put there.
    virtual uint32_t *beginWrite(const QRect &area, qsizetype &stride)
    {
        Q_UNUSED(area);
        Q_UNUSED(stride);
        return nullptr;
    }
    virtual void endWrite() {}
    // Told of every write with the area it touched, also an empty one: a drawing step that
    // falls wholly off the screen still takes its frame.
    virtual void written(const QRect &area) = 0;
};

} // namespace amorella
