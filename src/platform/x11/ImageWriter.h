#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace amorella {

// How the X server wants a window's pixels: the visual's colour masks and the server's
// image format for the window's depth.
struct PixelLayout
{
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    int bitsPerPixel = 0; // 8, 16, 24 or 32
    int scanlinePad = 32; // bits
    bool msbFirst = false;

    bool isDirect() const;
    // Bytes of one row of width pixels, padded as the server expects.
    size_t rowBytes(int width) const;
    // Packs width pixels of Format_RGB32 into one row of this layout.
    void packRow(const uint32_t *from, int width, uint8_t *to) const;
    // Packs area of image (Format_RGB32, lying on it) into rows of rowBytes(area.width())
    // each, padding cleared.
    void packRows(const QImage &image, const QRect &area, uint8_t *to) const;
    // The pixel value of this layout as an opaque Format_RGB32 pixel; rounded so that
    // packing it gives back the same value.
    uint32_t toRgb32(uint32_t value) const;
    // Reads width pixels of one row of this layout into Format_RGB32.
    void unpackRow(const uint8_t *from, int width, uint32_t *to) const;
};

// Sends pixels of an image to one X window (or a pixmap of its depth) through put-image
// requests on a given connection, packed for the window's TrueColor visual at any depth.
class ImageWriter
{
public:
    ImageWriter() = default;
    ~ImageWriter();
    ImageWriter(const ImageWriter &) = delete;
    ImageWriter &operator=(const ImageWriter &) = delete;

    // Reads the window's visual; false when its pixels are not ones this can pack
    // (a colour-mapped visual, an unusual pixel size) or the window is gone.
    bool open(xcb_connection_t *connection, uint32_t window);
    // Gives back what the writer holds on the connection; call before the connection
    // closes.
    void close();
    bool isOpen() const { return m_gc != 0; }
    uint8_t depth() const { return m_depth; }
    const PixelLayout &layout() const { return m_layout; }
    // Draws into another drawable of the same visual and depth: the window made anew
    // under another id, or a pixmap.
    void setDrawable(uint32_t drawable) { m_window = drawable; }
    // Whether put() flushes the connection (the default): off where the caller flushes
    // once for several puts.
    void setFlushEachPut(bool flush) { m_flushEachPut = flush; }

    // Copies area of image (Format_RGB32) to the drawable with its top left corner at to.
    void put(const QImage &image, const QRect &area, QPoint to);

private:
    bool readLayout();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
    bool m_flushEachPut = true;
    PixelLayout m_layout;
    // Bytes of pixels in one request; read on the first put.
    size_t m_maxRequestBytes = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace amorella
