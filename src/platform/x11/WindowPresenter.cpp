#include "platform/x11/WindowPresenter.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QSysInfo>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace amorella {

WindowPresenter::WindowPresenter(QWindow *window) : m_window(window) {}

WindowPresenter::~WindowPresenter() = default;

WindowPresenter::Path WindowPresenter::prepare()
{
    if (!m_window || !m_window->handle())
        return Path::None;
    if (m_path == Path::None && m_connection)
        return m_path;
    if (m_path != Path::Unknown) {
        // The window may have been made anew (its X window destroyed by another client).
        m_writer.setDrawable(static_cast<uint32_t>(m_window->winId()));
        return m_path;
    }
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers for X11 without a connection.
    if (!x11 || !x11->connection())
        return Path::None;
    m_connection = x11->connection();
    if (m_writer.open(m_connection, static_cast<uint32_t>(m_window->winId()))) {
        m_path = Path::Direct;
    } else {
        std::fprintf(stderr,
                     "amorella: the screen's pixel format (depth %d) is not one drawn directly; "
                     "drawing through Qt, which is slower\n",
                     int(m_writer.depth()));
        m_path = Path::Fallback;
    }
    return m_path;
}

void WindowPresenter::present(const QImage &image, const QRect &area)
{
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty())
        return;
    switch (prepare()) {
    case Path::Direct:
        m_writer.put(image, clipped, clipped.topLeft());
        break;
    case Path::Fallback:
        presentFallback(image, clipped);
        break;
    default:
        break;
    }
}

void WindowPresenter::presentFallback(const QImage &image, const QRect &clipped)
{
    if (!m_store)
        m_store = std::make_unique<QBackingStore>(m_window);
    if (m_store->size() != m_window->size())
        m_store->resize(m_window->size());
    // The backing store counts in Qt's logical pixels; its image holds device pixels.
    const qreal ratio = m_window->devicePixelRatio();
    const QRect logical = QRectF(clipped.x() / ratio, clipped.y() / ratio, clipped.width() / ratio,
                                 clipped.height() / ratio)
                              .toAlignedRect();
    m_store->beginPaint(logical);
    QPaintDevice *device = m_store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
        auto *target = static_cast<QImage *>(device);
        if (target->format() == QImage::Format_Invalid) {
            // Qt has no image format for the visual either (a colour-mapped screen).
            m_store->endPaint();
            std::fprintf(stderr, "amorella: Qt cannot draw on this screen either; the scenes "
                                 "are not shown\n");
            m_path = Path::None;
            return;
        }
        // A view without the ratio, so the copy is one to one in device pixels.
        QImage view(target->bits(), target->width(), target->height(), target->bytesPerLine(),
                    target->format());
        QPainter painter(&view);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(clipped.topLeft(), image, clipped);
    } else if (device) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(clipped.topLeft() / ratio, QSizeF(clipped.size()) / ratio), image,
                          QRectF(clipped));
    }
    m_store->endPaint();
    m_store->flush(logical);
}

} // namespace amorella
