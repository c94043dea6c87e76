#include "platform/x11/ScreenPixmap.h"

#include "platform/loop/FramePacer.h"
#include "platform/pixels/Blit.h"
#include "platform/pixels/Surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace amorella {

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

template <class T> std::unique_ptr<T, FreeDeleter> Owned(T *p)
{
    return std::unique_ptr<T, FreeDeleter>(p);
}

} // namespace

ScreenPixmap::~ScreenPixmap()
{
    release();
}

void ScreenPixmap::release()
{
    m_pending = m_begun = QRect();
    m_windowAhead = false;
    m_ring.close();
    for (const uint32_t gc : {m_gc, m_windowGc})
        if (m_connection && gc)
            xcb_free_gc(m_connection, gc);
    if (m_connection && m_pixmap)
        xcb_free_pixmap(m_connection, m_pixmap);
    m_writer.close();
    m_pixmap = m_window = m_gc = m_windowGc = 0;
    m_size = QSize();
    m_connection = nullptr;
}

bool ScreenPixmap::capture(xcb_connection_t *c, uint32_t window, size_t sharedBytes,
                           uint32_t source)
{
    release();
    if (!c || !window || !m_writer.open(c, window))
        return false;
    auto windowGeometry = Owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!windowGeometry)
        return false;
    const xcb_window_t root = windowGeometry->root;
    const xcb_drawable_t from = source ? source : root;
    auto rootGeometry = Owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, from), nullptr));
    // Copies between drawables need one depth.
    if (!rootGeometry || rootGeometry->depth != m_writer.depth()) {
        m_writer.close();
        return false;
    }
    m_connection = c;
    const uint32_t pixmap = xcb_generate_id(c);
    const auto created = Owned(
        xcb_request_check(c, xcb_create_pixmap_checked(c, rootGeometry->depth, pixmap, root,
                                                       rootGeometry->width, rootGeometry->height)));
    if (created) { // a server short of memory
        release();
        return false;
    }
    m_pixmap = pixmap;
    m_size = QSize(rootGeometry->width, rootGeometry->height);
    const uint32_t gc = xcb_generate_id(c);
    // The root with every window on it, as a screen grab sees it.
    const uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(c, gc, m_pixmap, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    xcb_copy_area(c, from, m_pixmap, gc, 0, 0, 0, 0, uint16_t(m_size.width()),
                  uint16_t(m_size.height()));
    xcb_free_gc(c, gc);
    m_writer.setDrawable(m_pixmap);
    // What fits in the connection's buffer waits for the frame.
    m_writer.setFlushEachPut(false);
    m_gc = xcb_generate_id(c);
    const uint32_t noExposures[] = {0};
    xcb_create_gc(c, m_gc, m_pixmap, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    // One for each drawable: the server validates a GC again whenever it is used on
    // another drawable than the last, which would be every request.
    m_windowGc = xcb_generate_id(c);
    xcb_create_gc(c, m_windowGc, m_pixmap, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    if (sharedBytes > 0)
        m_ring.open(c, sharedBytes);
    xcb_flush(c);
    return true;
}

void ScreenPixmap::showOn(uint32_t window)
{
    if (isNull() || !window)
        return;
    // A window made anew is painted from the pixmap when it maps.
    settle();
    m_window = window;
    const uint32_t values[] = {m_pixmap};
    xcb_change_window_attributes(m_connection, window, XCB_CW_BACK_PIXMAP, values);
    xcb_flush(m_connection);
}

void ScreenPixmap::present()
{
    if (!m_connection)
        return;
    // With the frame, so the server answers it without waking for it.
    m_ring.fence(m_pending.isEmpty() ? UINT32_MAX : m_pendingOffset);
    xcb_flush(m_connection);
}

void ScreenPixmap::exposed()
{
    // With nothing drawn since the last exposure, what the server painted is right.
    if (isNull() || !m_window || !m_windowAhead)
        return;
    m_windowAhead = false;
    settle();
    xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0); // all of it, from the pixmap
    xcb_flush(m_connection);
}

void ScreenPixmap::settle(const QRect &next)
{
    if (m_pending.isEmpty())
        return;
    const QRect last = m_pending;
    m_pending = QRect();
    // What next leaves of last: the bands above and below it, then the parts beside it.
    // No QRegion: it allocates, and this runs every frame.
    const QRect cut = last.intersected(next);
    QRect parts[4] = {last};
    if (!cut.isEmpty()) {
        parts[0] = QRect(last.left(), last.top(), last.width(), cut.top() - last.top());
        parts[1] = QRect(last.left(), cut.bottom() + 1, last.width(), last.bottom() - cut.bottom());
        parts[2] = QRect(last.left(), cut.top(), cut.left() - last.left(), cut.height());
        parts[3] = QRect(cut.right() + 1, cut.top(), last.right() - cut.right(), cut.height());
    }
    const PixelLayout &layout = m_writer.layout();
    const size_t lastRowBytes = layout.rowBytes(last.width());
    for (const QRect &part : parts) {
        if (part.isEmpty())
            continue;
        // A part narrower than the block's rows takes the server's slow way (through a
        // scratch pixmap); one beside the next write is a narrow band, cheap to copy into
        // rows of its own. Not when that would wait for the server: the copy comes from
        // the block.
        uint32_t offset = 0;
        const size_t partRowBytes = layout.rowBytes(part.width());
        uint8_t *to = part.width() != last.width()
                          ? m_ring.take(partRowBytes * size_t(part.height()), offset, false)
                          : nullptr;
        if (to) {
            const size_t pixelBytes = size_t(layout.bitsPerPixel / 8);
            const uint8_t *from = m_ring.at(m_pendingOffset) +
                                  size_t(part.y() - last.y()) * lastRowBytes +
                                  size_t(part.x() - last.x()) * pixelBytes;
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(to + size_t(y) * partRowBytes, from + size_t(y) * lastRowBytes,
                            size_t(part.width()) * pixelBytes);
            xcb_shm_put_image(m_connection, m_pixmap, m_gc, uint16_t(part.width()),
                              uint16_t(part.height()), 0, 0, uint16_t(part.width()),
                              uint16_t(part.height()), int16_t(part.x()), int16_t(part.y()),
                              m_writer.depth(), XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_ring.segment(),
                              offset);
            continue;
        }
        xcb_shm_put_image(
            m_connection, m_pixmap, m_gc, uint16_t(last.width()), uint16_t(last.height()),
            uint16_t(part.x() - last.x()), uint16_t(part.y() - last.y()), uint16_t(part.width()),
            uint16_t(part.height()), int16_t(part.x()), int16_t(part.y()), m_writer.depth(),
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_ring.segment(), m_pendingOffset);
    }
}

void ScreenPixmap::read(Surface &dst, int x, int y, int w, int h, int sx, int sy)
{
    if (isNull() || dst.isNull() || !ClipBlit(x, y, w, h, dst.rect().size(), sx, sy, m_size))
        return;
    // Before the block is taken for the reply: the server reads the last write from it
    // first, as it does requests in order.
    settle();
    const PixelLayout &layout = m_writer.layout();
    const size_t rowBytes = layout.rowBytes(w);
    // Bands keep each reply small. Through shared memory the server writes the pixels
    // straight into the block.
    const size_t bandBytes = m_ring.isOpen() ? m_ring.size() / 2 : size_t{256} * 1024;
    const int bandRows = std::max(1, int(bandBytes / rowBytes));
    for (int top = 0; top < h; top += bandRows) {
        const int rows = std::min(bandRows, h - top);
        const size_t bytes = rowBytes * size_t(rows);
        uint32_t offset = 0;
        const uint8_t *data = m_ring.take(bytes, offset);
        std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply;
        if (data) {
            if (!Owned(xcb_shm_get_image_reply(
                    m_connection,
                    xcb_shm_get_image(m_connection, m_pixmap, int16_t(sx), int16_t(sy + top),
                                      uint16_t(w), uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                      m_ring.segment(), offset),
                    nullptr)))
                return;
            // Nothing was sent after the request, so the server is done with the block.
            m_ring.caughtUp();
        } else {
            reply = Owned(xcb_get_image_reply(
                m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, int16_t(sx),
                              int16_t(sy + top), uint16_t(w), uint16_t(rows), ~0u),
                nullptr));
            if (!reply || size_t(xcb_get_image_data_length(reply.get())) < bytes)
                return;
            data = xcb_get_image_data(reply.get());
        }
        for (int r = 0; r < rows; ++r)
            layout.unpackRow(data + rowBytes * size_t(r), w, dst.scanLine(y + top + r) + x);
    }
    dst.written(QRect(x, y, w, h));
}

void ScreenPixmap::write(int x, int y, int w, int h, const Surface &src, int sx, int sy)
{
    if (isNull() || src.isNull() || !ClipBlit(x, y, w, h, m_size, sx, sy, src.rect().size()))
        return;
    // The pixels go to the window, and later to the pixmap from the same place: for the
    // server, copying from the pixmap to the window costs more than reading them again.
    const QRect area(sx, sy, w, h), onScreen(x, y, w, h);
    // Queued before the block is taken: where taking it waits for the server to be done
    // with the block, the server has read the last write by then.
    settle(onScreen);
    uint32_t offset = 0;
    if (uint8_t *to = m_ring.take(m_writer.layout().rowBytes(w) * size_t(h), offset)) {
        m_writer.layout().packRows(src.image(), area, to);
        send(onScreen, offset);
        return;
    }
    m_writer.put(src.image(), area, QPoint(x, y));
    if (m_window) {
        m_writer.setDrawable(m_window);
        m_writer.put(src.image(), area, QPoint(x, y));
        m_writer.setDrawable(m_pixmap);
    }
    written(onScreen);
}

uint32_t *ScreenPixmap::beginWrite(const QRect &area, qsizetype &stride)
{
    const PixelLayout &layout = m_writer.layout();
    // Only where the server's pixels are the program's own, and never over a write begun.
    if (isNull() || !m_ring.isOpen() || !layout.isDirect() || !m_begun.isEmpty() ||
        area.isEmpty() || !rect().contains(area))
        return nullptr;
    settle(area); // before the block is taken, as in write()
    const size_t rowBytes = layout.rowBytes(area.width());
    uint32_t offset = 0;
    uint8_t *to = m_ring.take(rowBytes * size_t(area.height()), offset);
    if (!to)
        return nullptr;
    m_begun = area;
    m_begunOffset = offset;
    stride = qsizetype(rowBytes / sizeof(uint32_t));
    return reinterpret_cast<uint32_t *>(to);
}

void ScreenPixmap::endWrite()
{
    if (m_begun.isEmpty())
        return;
    const QRect area = m_begun;
    m_begun = QRect();
    send(area, m_begunOffset);
}

void ScreenPixmap::send(const QRect &onScreen, uint32_t offset)
{
    const uint16_t w = uint16_t(onScreen.width()), h = uint16_t(onScreen.height());
    const uint32_t drawable = m_window ? m_window : m_pixmap;
    xcb_shm_put_image(m_connection, drawable, m_window ? m_windowGc : m_gc, w, h, 0, 0, w, h,
                      int16_t(onScreen.x()), int16_t(onScreen.y()), m_writer.depth(),
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_ring.segment(), offset);
    if (m_window) {
        m_pending = onScreen;
        m_pendingOffset = offset;
        m_windowAhead = true;
    }
    written(onScreen);
}

void ScreenPixmap::written(const QRect &area)
{
    FramePacer::instance().screenWritten(area);
}

} // namespace amorella
