#pragma once

#include "shell/PromptKeys.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <string>

class QWidget;

namespace amorella {

// The keys and clicks the keeper passes on, read from a pipe as the X server gave them to
// it, and delivered to the prompt's topmost dialog: keys to the control that has its focus
// (whatever window has the X focus, which any client can move), a left click to the
// control under it.
class PromptInput : public QObject
{
    Q_OBJECT
public:
    explicit PromptInput(int fd);
    // Reads no more and closes the pipe, so that the keeper keeps what comes next.
    void stop();

signals:
    // The keeper has gone, and the lock with it.
    void closed();

private:
    void readEvents();
    void deliver(const unsigned char *event);
    void deliverKey(const unsigned char *event);
    void deliverButton(const unsigned char *event);

    int m_fd;
    QSocketNotifier m_notifier;
    PromptKeymap m_keymap;
    std::string m_pending;
    QPointer<QWidget> m_pressed;
};

} // namespace amorella
