#include "shell/SaverWindow.h"

#include "platform/FramePacer.h"
#include "shell/SharedState.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>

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

void SaverWindow::present(const QRect &area)
{
    if (isExposed())
        m_presenter.present(m_surface.image(), area);
}

void SaverWindow::exposeEvent(QExposeEvent *)
{
    // X gives no finer area worth the bookkeeping: expose is rare, so all of it.
    present(m_surface.rect());
}

void SaverWindow::showEvent(QShowEvent *event)
{
    QWindow::showEvent(event);
    m_lock.start();
}

void SaverWindow::closeEvent(QCloseEvent *event)
{
    // Only the right password ends a run, whoever asks the window to close.
    event->ignore();
}

void SaverWindow::keyPressEvent(QKeyEvent *)
{
    WakeSaver();
}

void SaverWindow::mousePressEvent(QMouseEvent *)
{
    WakeSaver();
}

void SaverWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The window sits at the screen's origin, so its pixels are screen pixels.
    const QPoint at = event->position().toPoint();
    const Point reference = Shared().ReferencePos;
    if (reference.x == -1 || (at.x() == reference.x && at.y() == reference.y))
        return;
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
