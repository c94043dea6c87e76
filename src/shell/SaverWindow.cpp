#include "shell/SaverWindow.h"

#include "platform/FramePacer.h"
#include "platform/InputGrab.h"
#include "shell/SharedState.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace amorella {

namespace {
SaverWindow *window = nullptr;
constexpr int GrabRetryMs = 100;
} // namespace

SaverWindow::SaverWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
{
    setWindowTitle(QStringLiteral("Form1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(128, 0, 0));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setFont(QFont(QStringLiteral("Arial"), 10));

    m_grabRetry.setInterval(GrabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &SaverWindow::tryGrab);
}

void SaverWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    if (m_surface.isNull()) {
        painter.fillRect(area, palette().color(QPalette::Window));
        return;
    }
    painter.drawImage(area.topLeft(), m_surface.image(), area);
}

void SaverWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    activateWindow();
    tryGrab();
}

void SaverWindow::tryGrab()
{
    m_grabbed = windowHandle() && GrabInput(windowHandle());
    if (m_grabbed)
        m_grabRetry.stop();
    else if (!m_grabRetry.isActive())
        m_grabRetry.start();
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
    FramePacer::instance().setPresenter([saver = window](const QRect &area) {
        if (saver->isVisible())
            saver->repaint(area);
    });
    return window;
}

void DestroySaverWindow()
{
    FramePacer::instance().setPresenter({});
    delete window;
    window = nullptr;
}

} // namespace amorella
