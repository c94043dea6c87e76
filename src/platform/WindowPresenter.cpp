/*
 * Sends part of an image to a window as a series of xcb image requests. present() clips the area,
 * has prepare() supply the drawable, depth and graphics context, then copies the rows band by band
 * into one reused buffer. The first successful prepare() asks the server for the window's
 * geometry; later ones only refresh the window id.
 */
#include "platform/WindowPresenter.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace amorella {

WindowPresenter::WindowPresenter(QWindow *window) : m_window(window) {}

WindowPresenter::~WindowPresenter()
{
    if (m_connection && m_gc)
        xcb_free_gc(m_connection, m_gc);
}

bool WindowPresenter::prepare()
{
    if (m_gc) {
        // The window may have been made anew (its X window destroyed by another client).
        if (!m_window || !m_window->handle())
            return false;
        m_drawable = static_cast<uint32_t>(m_window->winId());
        return true;
    }
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers for X11 without a connection.
    if (!x11 || !x11->connection() || !m_window || !m_window->handle())
        return false;
    m_connection = x11->connection();
    m_drawable = static_cast<uint32_t>(m_window->winId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_drawable), nullptr);
    if (!geometry)
        return false;
    m_depth = geometry->depth;
    std::free(geometry);
    // Turned down before m_gc is set, so the next call starts over and asks for the geometry
    // again.
    if (m_depth != 24 && m_depth != 32)
        return false;
    m_gc = xcb_generate_id(m_connection);
    const uint32_t values[] = {0};
    xcb_create_gc(m_connection, m_gc, m_drawable, XCB_GC_GRAPHICS_EXPOSURES, values);
    return true;
}

void WindowPresenter::present(const QImage &image, const QRect &area)
{
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty() || !prepare())
        return;
    // Bands that fit in one request (the maximum is given in 4-byte units) and keep the
    // copy buffer small.
    const size_t rowBytes = static_cast<size_t>(clipped.width()) * 4;
    // The 64 bytes taken off leave room for the request's own header beside the pixels.
    const size_t maxBytes = std::min<size_t>(
        static_cast<size_t>(xcb_get_maximum_request_length(m_connection)) * 4 - 64, 256 * 1024);
    // A clipped area 1920 wide has rows of 7680 bytes, so the 262144-byte cap gives 34 rows a
    // band. At least one row is taken, or a very wide row would leave the loop standing still.
    const int bandRows = std::max<int>(1, static_cast<int>(maxBytes / rowBytes));
    for (int top = clipped.top(); top <= clipped.bottom(); top += bandRows) {
        // bottom() is the last row itself, hence the + 1. With 1080 rows in bands of 34, the last
        // band starts at 1054 and has 26.
        const int rows = std::min(bandRows, clipped.bottom() + 1 - top);
        m_buffer.resize(rowBytes * static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            std::memcpy(m_buffer.data() + rowBytes * static_cast<size_t>(r),
                        image.constScanLine(top + r) + clipped.left() * 4, rowBytes);
        // xcb has queued or written the data by the time this returns, so the next band may
        // overwrite m_buffer.
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_drawable, m_gc,
                      static_cast<uint16_t>(clipped.width()), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(clipped.left()), static_cast<int16_t>(top), 0, m_depth,
                      static_cast<uint32_t>(m_buffer.size()), m_buffer.data());
    }
    xcb_flush(m_connection);
}

} // namespace amorella
