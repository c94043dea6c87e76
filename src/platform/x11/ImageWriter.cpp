/*
 * Converts pixels between Qt's 32-bit RGB and the format an X window takes, and sends image areas
 * to that window. Opening the writer queries the window and the connection's setup data to fill a
 * pixel layout, then makes a graphics context whose id marks the writer as open. A put clips the
 * area, packs it band by band into one reused buffer and queues a request per band. The connection
 * must outlive the open state, since closing frees the graphics context on it.
 */
#include "platform/x11/ImageWriter.h"

#include <QSysInfo>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace amorella {

namespace {

// An 8-bit channel scaled to the mask's width and moved into place, rounded so that a
// value read back from the screen and scaled to 8 bits comes back to the same pixel.
uint32_t Scaled(uint32_t channel, uint32_t mask)
{
    if (!mask)
        return 0;
    // For the mask 0xf800 top is 31: channel 128 gives (128 * 31 + 127) / 255 = 16, placed as
    // 0x8000. The 64 bits keep the product from overflowing under a wide mask.
    const uint64_t top = mask >> std::countr_zero(mask);
    return static_cast<uint32_t>((channel * top + 127) / 255) << std::countr_zero(mask);
}

bool HostIsMsbFirst()
{
    return QSysInfo::ByteOrder == QSysInfo::BigEndian;
}

} // namespace

// True when a pixel in memory already looks as it does in Format_RGB32, byte order included, so
// that packRows and unpackRow can skip scaling channel by channel.
bool PixelLayout::isDirect() const
{
    return bitsPerPixel == 32 && redMask == 0xff0000 && greenMask == 0xff00 && blueMask == 0xff &&
           msbFirst == HostIsMsbFirst();
}

size_t PixelLayout::rowBytes(int width) const
{
    const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel);
    // Rounds up to whole pad units: 5 pixels of 24 bits are 120 bits, which a 32-bit pad makes
    // 128, so 16 bytes. The floor of 8 keeps the divisor from being zero.
    const size_t pad = static_cast<size_t>(std::max(scanlinePad, 8));
    return (bits + pad - 1) / pad * pad / 8;
}

void PixelLayout::packRow(const uint32_t *from, int width, uint8_t *to) const
{
    const int bytes = bitsPerPixel / 8;
    for (int x = 0; x < width; ++x) {
        const uint32_t p = from[x];
        const uint32_t value = Scaled((p >> 16) & 0xff, redMask) |
                               Scaled((p >> 8) & 0xff, greenMask) | Scaled(p & 0xff, blueMask);
        for (int b = 0; b < bytes; ++b) {
            // The bytes go out in the server's order, whatever the host's: with 2 bytes the shifts
            // are 8 then 0 for most significant first, 0 then 8 otherwise.
            const int shift = 8 * (msbFirst ? bytes - 1 - b : b);
            *to++ = static_cast<uint8_t>(value >> shift);
        }
    }
}

uint32_t PixelLayout::toRgb32(uint32_t value) const
{
    // Each channel scaled to 8 bits, rounded, so that packing comes back to the same value
    // at 5 and 6 bits, and at 10 for every colour that came from 8.
    auto channel = [value](uint32_t mask, int shiftTo) -> uint32_t {
        if (!mask)
            return 0;
        // Adding half of top rounds to the nearest: 16 under a 5-bit mask becomes (16 * 255 + 15)
        // / 31 = 132, which Scaled turns back into 16.
        const uint64_t top = mask >> std::countr_zero(mask);
        const uint64_t v = (value & mask) >> std::countr_zero(mask);
        return static_cast<uint32_t>(((v * 255u + top / 2) / top) & 0xffu) << shiftTo;
    };
    return 0xff000000u | channel(redMask, 16) | channel(greenMask, 8) | channel(blueMask, 0);
}

void PixelLayout::unpackRow(const uint8_t *from, int width, uint32_t *to) const
{
    if (isDirect()) {
        const auto *in = reinterpret_cast<const uint32_t *>(from);
        for (int x = 0; x < width; ++x)
            to[x] = in[x] | 0xff000000u;
        return;
    }
    const int bytes = bitsPerPixel / 8;
    for (int x = 0; x < width; ++x) {
        uint32_t value = 0;
        for (int b = 0; b < bytes; ++b)
            value |= uint32_t(*from++) << (8 * (msbFirst ? bytes - 1 - b : b));
        to[x] = toRgb32(value);
    }
}

void PixelLayout::packRows(const QImage &image, const QRect &area, uint8_t *to) const
{
    const int width = area.width();
    const size_t stride = rowBytes(width);
    const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
    const bool direct = isDirect();
    for (int y = area.top(); y <= area.bottom(); ++y, to += stride) {
        const auto *from = reinterpret_cast<const uint32_t *>(image.constScanLine(y)) + area.left();
        if (direct)
            std::memcpy(to, from, pixelBytes);
        else
            packRow(from, width, to);
        std::memset(to + pixelBytes, 0, stride - pixelBytes); // the scanline pad
    }
}

ImageWriter::~ImageWriter()
{
    close();
}

void ImageWriter::close()
{
    if (m_connection && m_gc)
        xcb_free_gc(m_connection, m_gc);
    m_gc = 0;
    m_connection = nullptr;
    m_maxRequestBytes = 0;
}

bool ImageWriter::open(xcb_connection_t *connection, uint32_t window)
{
    close();
    m_connection = connection;
    m_window = window;
    // On failure the graphics context id stays 0, so isOpen() is false and put() does nothing,
    // even though the connection is already stored.
    if (!m_connection || !m_window || !readLayout())
        return false;
    m_gc = xcb_generate_id(m_connection);
    const uint32_t values[] = {0};
    xcb_create_gc(m_connection, m_gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, values);
    return true;
}

bool ImageWriter::readLayout()
{
    xcb_connection_t *c = m_connection;
    // Each reply waits for the server and is null when the window is gone, which leaves the visual
    // or the depth 0 and ends in false below.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_window), nullptr);
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, m_window), nullptr);
    const xcb_visualid_t visualId = attributes ? attributes->visual : 0;
    m_depth = geometry ? geometry->depth : 0;
    std::free(attributes);
    std::free(geometry);
    if (!visualId || !m_depth)
        return false;

    const xcb_setup_t *setup = xcb_get_setup(c);
    m_layout.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == m_depth) {
            m_layout.bitsPerPixel = f.data->bits_per_pixel;
            m_layout.scanlinePad = f.data->scanline_pad;
        }
    const xcb_visualtype_t *visual = nullptr;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !visual; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !visual;
             xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visualId) {
                    visual = v.data;
                    break;
                }
    // Other classes go through a colour map, which the pixels here know nothing of.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return false;
    m_layout.redMask = visual->red_mask;
    m_layout.greenMask = visual->green_mask;
    m_layout.blueMask = visual->blue_mask;
    const int bpp = m_layout.bitsPerPixel;
    // Pixels must be whole bytes and wide enough for the depth, as packRow and unpackRow work byte
    // by byte: depth 24 in 32 bits passes, 4 bits per pixel does not.
    return (bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) && bpp >= m_depth &&
           m_layout.redMask && m_layout.greenMask && m_layout.blueMask;
}

void ImageWriter::put(const QImage &image, const QRect &area, QPoint to)
{
    const QRect clipped = area.intersected(image.rect());
    if (!isOpen() || clipped.isEmpty())
        return;
    // Moves the target by what clipping cut off at the left and top: an area starting at x = -10
    // now starts at 0, so its pixels land 10 further right.
    to += clipped.topLeft() - area.topLeft();
    // Bands that fit in one request (the maximum is given in 4-byte units) and keep the
    // copy buffer small.
    const size_t rowBytes = m_layout.rowBytes(clipped.width());
    if (!m_maxRequestBytes)
        m_maxRequestBytes = std::min<size_t>(
            static_cast<size_t>(xcb_get_maximum_request_length(m_connection)) * 4 - 64,
            size_t{256} * 1024);
    // At 1920 pixels of 4 bytes a row takes 7680 bytes, so a limit of 256 KiB gives bands of 34
    // rows. At least one row, or the loop would not advance.
    const int bandRows = std::max<int>(1, static_cast<int>(m_maxRequestBytes / rowBytes));
    for (int top = clipped.top(); top <= clipped.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, clipped.bottom() + 1 - top);
        // Every byte is written by the packing, so the buffer is not cleared first.
        m_buffer.resize(rowBytes * static_cast<size_t>(rows));
        m_layout.packRows(image, QRect(clipped.left(), top, clipped.width(), rows),
                          m_buffer.data());
        // xcb has copied or sent the data when the call returns, so the next band may overwrite
        // the buffer.
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc,
                      static_cast<uint16_t>(clipped.width()), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(to.x()),
                      static_cast<int16_t>(to.y() + (top - clipped.top())), 0, m_depth,
                      static_cast<uint32_t>(m_buffer.size()), m_buffer.data());
    }
    if (m_flushEachPut)
        xcb_flush(m_connection);
}

} // namespace amorella
