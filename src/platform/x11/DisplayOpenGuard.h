#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace amorella {

// Held while the application connects to the display. Qt gives up on an X server that
// refuses the connection with several lines of advice and an abort; under the guard that
// becomes one line of ours, with the server's reason, and exit code 1; so does a server
// that has not answered within five seconds (SIGALRM is the guard's meanwhile). What Qt and Xlib
// say meanwhile is held back and said once connected() is called, so a working start
// looks as it always did.
class DisplayOpenGuard
{
public:
    DisplayOpenGuard();
    ~DisplayOpenGuard();
    DisplayOpenGuard(const DisplayOpenGuard &) = delete;
    DisplayOpenGuard &operator=(const DisplayOpenGuard &) = delete;

    // The application exists: Qt's own message handling again, the held messages said.
    void connected();

private:
    struct Held
    {
        QtMsgType type;
        const char *category;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text);
    // Puts stderr and the message handler back; returns what was written to stderr.
    std::string restore();

    QtMessageHandler m_previous = nullptr;
    bool m_active = true;
    int m_stderr = -1;  // the real one, while the capture stands in for it
    int m_capture = -1; // Xlib prints the server's refusal there
    std::vector<Held> m_held;
};

} // namespace amorella
