#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>

namespace amorella {

class PixelStore;

// A drawing surface: 32-bit pixels (0xffRRGGBB) in memory. The blits write through
// here, and a surface that is shown on screen is told what was written so it can be
// presented at the next frame. Pixels are always kept opaque: every write here forces
// the alpha byte to 0xff, and code writing through scanLine() must do the same.
class Surface
{
public:
    Surface() = default;
    // Opaque black; a size of zero or less gives a null surface.
    Surface(int width, int height);
    // Converted to 32-bit opaque pixels.
    explicit Surface(QImage image);
    virtual ~Surface() = default;

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QRect rect() const { return m_image.rect(); }
    bool isNull() const { return m_image.isNull(); }

    // Replaces the contents and size with opaque black; the whole surface counts as written.
    void resize(int width, int height);
    // Keeps memory for up to width x height pixels, so that resizes within it reuse the
    // same pages instead of allocating and faulting in fresh ones. Takes effect at the next
    // resize; an image still shared with a copy of it is never written over.
    void reserve(int width, int height);
    void fill(uint32_t pixel);
    // Left for right, in new pixels.
    Surface mirrored() const;
    // Replaces the contents and size with the picture (palette indexes or 32-bit pixels)
    // as opaque 32-bit pixels, left for right where mirrored. Writes over the surface's own
    // pixels where they are of that size and shared with no copy, so that loading one
    // picture after another costs no new memory. A null picture gives a null surface.
    void assignPicture(const QImage &picture, bool mirrored = false);

    // Outside the surface pixel() is 0 and setPixel() does nothing.
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t pixel);
    uint32_t *scanLine(int y) { return reinterpret_cast<uint32_t *>(m_image.scanLine(y)); }
    const uint32_t *scanLine(int y) const
    {
        return reinterpret_cast<const uint32_t *>(m_image.constScanLine(y));
    }

    const QImage &image() const { return m_image; }
    // For drawing with QPainter; the caller reports what it drew through written() and
    // keeps the pixels opaque.
    QImage &paintImage() { return m_image; }

    // Called once by every write with the (already clipped) rectangle it touched; not
    // called when nothing was touched. Keep overrides cheap: blits call it per frame.
    virtual void written(const QRect &area) { (void)area; }

private:
    QImage m_image;
    std::shared_ptr<PixelStore> m_store;
};

} // namespace amorella
