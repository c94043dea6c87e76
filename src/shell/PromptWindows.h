#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <map>
#include <memory>

class QWidget;

namespace amorella {

class RunFrame;

// The prompt's windows live inside the lock's window, as its children: nothing of
// another client's can come between, no compositor has to draw them, and they need no
// window manager. Each gets a frame of its own. Input reaches them only from the keeper
// (see PromptInput): whatever the X server delivers to them another client sent, and is
// dropped.
class PromptWindows : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit PromptWindows(unsigned long host);
    ~PromptWindows() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void embed(QWidget *window);

    QWindow *m_host;
    std::map<QWidget *, std::unique_ptr<RunFrame>> m_frames;
};

} // namespace amorella
