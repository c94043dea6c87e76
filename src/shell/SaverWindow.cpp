#include "shell/SaverWindow.h"

#include "core/SharedState.h"
#include "password/PasswordDialog.h"
#include "platform/loop/FramePacer.h"
#include "platform/pixels/DisplayScale.h"
#include "platform/x11/X11Connection.h"
#include "shell/PromptRun.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QWheelEvent>
#include <cmath>

namespace amorella {

namespace {
SaverWindow *window = nullptr;
// Seen only before the desktop copy is in place.
constexpr uint32_t Background = 0xff800000;
} // namespace

SaverWindow::SaverWindow()
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setTitle(QStringLiteral("Form1"));
    m_surface.resize(1, 1);
    m_surface.fill(Background);
}

Screen &SaverWindow::canvas()
{
    if (!m_pixmap.isNull())
        return m_pixmap;
    return m_surface;
}

bool SaverWindow::copyDesktopInServer(uint32_t source)
{
    xcb_connection_t *c = XcbConnection();
    if (!c)
        return false;
    create();
    if (!handle())
        return false;
    if (m_drawing.open()) {
        DrawingConnection::waitForQt(); // the window exists for the other connection
        c = m_drawing.connection();
    }
    // A drawing step at scale s has s * s times the pixels: the block grows with it, so that
    // a step still fits in half of it.
    const size_t scale = size_t(SceneScale(devicePixelRatio()));
    if (!m_pixmap.capture(c, static_cast<uint32_t>(winId()),
                          ScreenPixmap::SharedBytes * scale * scale, source)) {
        m_drawing.close();
        return false;
    }
    m_surface = ScreenSurface();
    coverScreen(m_pixmap.rect().size());
    m_pixmap.showOn(static_cast<uint32_t>(winId()));
    return true;
}

void SaverWindow::coverScreen(const QSize &deviceSize)
{
    m_deviceGeometry = QRect(QPoint(0, 0), deviceSize);
    // Qt's nearest logical size first, so that it places the window on the right screen;
    // the X window then gets the exact size in device pixels.
    const qreal ratio = devicePixelRatio();
    setGeometry(0, 0, int(std::ceil(deviceSize.width() / ratio)),
                int(std::ceil(deviceSize.height() / ratio)));
    applyDeviceGeometry();
}

void SaverWindow::applyDeviceGeometry()
{
    if (!handle() || m_deviceGeometry.isEmpty())
        return;
    PlaceWindowExactly(winId(), m_deviceGeometry);
}

bool SaverWindow::event(QEvent *event)
{
    // Qt makes the X window from its logical geometry, also when it makes it anew.
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
        applyDeviceGeometry();
        if (!m_pixmap.isNull() && m_drawing.connection())
            DrawingConnection::waitForQt();
        m_pixmap.showOn(static_cast<uint32_t>(winId()));
    }
    return QWindow::event(event);
}

void SaverWindow::present(const QRect &area)
{
    if (!isExposed())
        return;
    if (!m_pixmap.isNull()) {
        m_pixmap.present();
        m_drawing.dropEvents();
    } else
        m_presenter.present(m_surface.image(), area);
}

void SaverWindow::exposeEvent(QExposeEvent *)
{
    // The server repaints from a pixmap background by itself, but the last step may not
    // have reached the pixmap yet. Otherwise X gives no finer area worth the bookkeeping:
    // expose is rare, so all of it.
    if (!m_pixmap.isNull())
        m_pixmap.exposed();
    else
        present(m_surface.rect());
}

void SaverWindow::showEvent(QShowEvent *event)
{
    QWindow::showEvent(event);
    if (!m_insideLock)
        m_lock.start();
}

void SaverWindow::closeEvent(QCloseEvent *event)
{
    // Only the right password ends a run, whoever asks the window to close.
    event->ignore();
}

void SaverWindow::keyPressEvent(QKeyEvent *)
{
    if (!m_insideLock)
        WakeSaver();
}

void SaverWindow::mousePressEvent(QMouseEvent *)
{
    if (!m_insideLock)
        WakeSaver();
}

void SaverWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The window sits at the screen's origin, so its device pixels are screen pixels; Qt
    // reports logical ones, scaled down from the device's without rounding.
    const QPointF device = event->position() * devicePixelRatio();
    const QPoint at(qRound(device.x()), qRound(device.y()));
    const Point reference = Shared().ReferencePos;
    if (m_insideLock || reference.x == -1 || (at.x() == reference.x && at.y() == reference.y))
        return;
    WakeSaver();
}

void SaverWindow::wheelEvent(QWheelEvent *)
{
    // X reports the wheel as buttons 4 to 7, which Qt gives as wheel turns.
    if (!m_insideLock)
        WakeSaver();
}

SaverWindow *frmScreenSaver()
{
    return window;
}

SaverWindow *CreateSaverWindow()
{
    DestroySaverWindow();
    window = new SaverWindow;
    // The password dialog asks for the password while the run shows.
    SetRunShowing([] { return InPromptRun() || (window && window->isVisible()); });
    FramePacer::instance().setPresenter(
        [saver = window](const QRect &area) { saver->present(area); });
    return window;
}

void DestroySaverWindow()
{
    FramePacer::instance().setPresenter({});
    delete window;
    window = nullptr;
}

} // namespace amorella
