#pragma once

#include <QBasicTimer>
#include <QObject>
#include <chrono>

class QWidget;

namespace amorella {

// Holds a dialog's input back for a while after a wrong password: keys and clicks meant
// for it are dropped, not queued, so that guesses cannot be typed ahead; Esc and the
// Cancel button still close it.
class TryPause : public QObject
{
    Q_OBJECT
public:
    TryPause(QWidget *dialog, QWidget *cancel);
    ~TryPause() override;

    void start(std::chrono::milliseconds length);
    bool active() const { return m_timer.isActive(); }

signals:
    // At the start and then once a second: whole seconds left, rounded up.
    void counting(int secondsLeft);
    void ended();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int secondsLeft() const;
    void finish();

    QWidget *m_dialog;
    QWidget *m_cancel;
    std::chrono::steady_clock::time_point m_end;
    QBasicTimer m_timer;
    int m_shown = -1;
};

} // namespace amorella
