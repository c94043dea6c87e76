#pragma once

#include <QPointer>
#include <QWidget>

namespace amorella {

// The frame and title bar of a window that no window manager frames (one shown during a
// run): a window of its own just behind the client, one pixel wider on each side and a
// title bar taller, so that the client keeps its exact size and place. It follows the
// client's place, size and caption, and never takes the focus.
class RunFrame : public QWidget
{
    Q_OBJECT
public:
    explicit RunFrame(QWidget *client);

    QWidget *client() const { return m_client; }
    int titleHeight() const;
    static constexpr int Border = 1;

    // The frame's place for the client's current geometry.
    QRect frameGeometry(const QRect &clientGeometry) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_client;
};

} // namespace amorella
