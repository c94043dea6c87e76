#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QWidget;
class QWindow;

namespace amorella {

class RunFrame;

// Holds the run's input and stacking for the saver window: the keyboard and pointer
// grab, taken once and taken again whenever the server lets go of it, and the stacking
// order. Every other window the program shows while the run is on is kept out of the
// window manager's hands, above the saver and with the keyboard focus, so that it gets
// its input while no other client gets any. The saver comes back when another client
// unmaps, lowers or destroys it, and covers again at once whatever shows up above it; a
// program window that another client unmaps or destroys is closed, as if cancelled.
class RunLock : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit RunLock(QWindow *saver);
    ~RunLock() override;

    // The saver window has been shown: the run is on.
    void start();
    bool hasGrab() const { return m_grabbed; }

    // Puts the saver and the program's windows back on top and gives the keyboard focus
    // to the topmost of them.
    void bringToFront();

    // Where dialogs go during the run: the monitor that held the pointer when the lock
    // was made (before the run parks it), in Qt's coordinates.
    QRect dialogMonitor() const { return m_monitor; }

    // The lock of the running saver, or null.
    static RunLock *active();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void tryGrab();
    void grabLost();
    void watchRoot();
    void adopt(QWidget *window);
    void release(QWidget *window);
    void scheduleCheck();
    void check();
    bool stackingIsSound();
    void restack();
    void focusTop();
    unsigned focusTarget() const;
    void recreateSaver();
    void closeFromOutside(unsigned window);
    bool isOurs(unsigned window) const;
    unsigned saverId() const;

    QWindow *m_saver;
    std::vector<QPointer<QWidget>> m_windows; // shown during the run, bottom first
    std::map<QWidget *, std::unique_ptr<RunFrame>> m_frames;
    QTimer m_grabRetry;
    QTimer m_check;
    QRect m_monitor;
    bool m_running = false;
    bool m_grabbed = false;
    bool m_saverMapped = false;
    bool m_reported = false;
    int m_refusedGrabs = 0;
    unsigned m_lastSaverId = 0;
    unsigned m_root = 0;
    std::set<unsigned> m_mapped; // the program's windows the server shows
};

// The monitor dialogs go to: during a run the lock's (or the one set below), else the
// primary screen's.
QRect DialogMonitor();
// For a process that shows a run's dialogs without holding its lock; an invalid rect
// forgets it.
void SetRunDialogMonitor(const QRect &monitor);

} // namespace amorella
