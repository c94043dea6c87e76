#include "platform/lock/RunFrame.h"

#include <QEvent>
#include <QPainter>

namespace amorella {

namespace {

QFont TitleFont(const QWidget *client)
{
    QFont font = client->font();
    font.setBold(true);
    return font;
}

} // namespace

RunFrame::RunFrame(QWidget *client)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_client(client)
{
    setObjectName(QStringLiteral("RunFrame"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    client->installEventFilter(this);
    follow();
}

int RunFrame::titleHeight() const
{
    return m_client ? QFontMetrics(TitleFont(m_client)).height() + 6 : 0;
}

QRect RunFrame::frameGeometry(const QRect &clientGeometry) const
{
    return clientGeometry.adjusted(-Border, -Border - titleHeight(), Border, Border);
}

void RunFrame::follow()
{
    if (!m_client)
        return;
    setGeometry(frameGeometry(m_client->geometry()));
    update();
}

bool RunFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowTitleChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RunFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette colours = m_client ? m_client->palette() : palette();
    const int title = titleHeight();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    const QRect bar(Border, Border, width() - 2 * Border, title);
    painter.fillRect(bar, colours.color(QPalette::Active, QPalette::Highlight));
    painter.setPen(colours.color(QPalette::Active, QPalette::Dark).darker(150));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_client)
        return;
    painter.setFont(TitleFont(m_client));
    painter.setPen(colours.color(QPalette::Active, QPalette::HighlightedText));
    const QString caption =
        painter.fontMetrics().elidedText(m_client->windowTitle(), Qt::ElideRight, bar.width() - 12);
    painter.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

} // namespace amorella
