/*
 * Takes over stderr, Qt's message handler and SIGALRM while the display is being opened. The
 * constructor redirects stderr into a memory file and starts the alarm. From there one of three
 * things ends it: connected() puts everything back and replays what was held, a fatal Qt message
 * prints one line and exits, or the alarm prints its prepared line and exits. The file-level
 * variables exist because neither callback receives the object, so one guard at a time may be
 * alive.
 */
#include "platform/x11/DisplayOpenGuard.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace amorella {

namespace {
DisplayOpenGuard *activeGuard = nullptr;

// A server that takes the connection and never answers would hold the start for good.
constexpr unsigned AnswerSeconds = 5;
char noAnswer[512];
size_t noAnswerLength = 0;
int realStderr = STDERR_FILENO;
struct sigaction previousAlarm = {};

// Runs as a signal handler, where formatting or allocating is not allowed: it only writes text
// prepared beforehand and leaves with _exit.
void NoAnswer(int)
{
    [[maybe_unused]] const ssize_t n = write(realStderr, noAnswer, noAnswerLength);
    _exit(1);
}

void WriteAll(int fd, const std::string &text)
{
    // write() may take just part of the text, so it goes on from where it stopped; an error ends
    // it silently.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}
} // namespace

DisplayOpenGuard::DisplayOpenGuard()
{
    activeGuard = this;
    m_previous = qInstallMessageHandler(&DisplayOpenGuard::hold);
    // Text buffered earlier must reach the real stderr before the descriptor is switched.
    std::fflush(stderr);
    m_capture = memfd_create("amorella-stderr", MFD_CLOEXEC);
    m_stderr = m_capture >= 0 ? dup(STDERR_FILENO) : -1;
    if (m_stderr >= 0)
        dup2(m_capture, STDERR_FILENO);
    const char *display = std::getenv("DISPLAY");
    const int n =
        std::snprintf(noAnswer, sizeof noAnswer, "amorella: the X display \"%s\" does not answer\n",
                      display ? display : "");
    // snprintf returns the length it wanted, not what fitted; a very long display name is cut to
    // 511 characters.
    noAnswerLength = n > 0 ? std::min(size_t(n), sizeof noAnswer - 1) : 0;
    // Descriptor 2 may now be the capture, so the alarm's line has to go to the saved copy.
    realStderr = m_stderr >= 0 ? m_stderr : STDERR_FILENO;
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = NoAnswer;
    sigaction(SIGALRM, &alarmAction, &previousAlarm);
    alarm(AnswerSeconds);
}

DisplayOpenGuard::~DisplayOpenGuard()
{
    connected();
}

std::string DisplayOpenGuard::restore()
{
    m_active = false;
    alarm(0);
    sigaction(SIGALRM, &previousAlarm, nullptr);
    qInstallMessageHandler(m_previous);
    activeGuard = nullptr;
    std::string written;
    if (m_stderr >= 0) {
        // Flushes into the capture while descriptor 2 still points there; after the dup2 the text
        // would miss it.
        std::fflush(stderr);
        dup2(m_stderr, STDERR_FILENO);
        close(m_stderr);
        char buffer[4096];
        for (off_t at = 0;;) {
            // pread starts at its own offset, since the shared file position stands at the end of
            // what was written. The size is tested before appending, so at most 69632 bytes are
            // kept.
            const ssize_t n = pread(m_capture, buffer, sizeof buffer, at);
            if (n <= 0 || written.size() > 65536)
                break;
            written.append(buffer, size_t(n));
            at += n;
        }
    }
    if (m_capture >= 0)
        close(m_capture);
    m_stderr = m_capture = -1;
    return written;
}

void DisplayOpenGuard::hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    DisplayOpenGuard *guard = activeGuard;
    if (type != QtFatalMsg) {
        // Category names are literals that outlive the guard.
        guard->m_held.push_back({type, context.category, text});
        return;
    }
    // Must come first: the lines below need the real stderr and the previous message handler.
    const std::string written = guard->restore();
    for (const Held &held : guard->m_held)
        qCDebug(lcAmorella, "%s: %s", held.category ? held.category : "qt",
                qUtf8Printable(held.text));
    qCDebug(lcAmorella, "%s", qUtf8Printable(text));
    const char *display = std::getenv("DISPLAY");
    const std::string reason = written.substr(0, written.find('\n'));
    std::fprintf(stderr, "amorella: cannot connect to the X display \"%s\"%s%s%s\n",
                 display ? display : "", reason.empty() ? "" : " (", reason.c_str(),
                 reason.empty() ? "" : ")");
    std::fflush(stderr);
    // Qt aborts once a fatal message's handler returns, so the process ends here, without running
    // destructors or exit handlers.
    std::_Exit(1);
}

void DisplayOpenGuard::connected()
{
    // restore() clears m_active, so the destructor does nothing after an explicit call.
    if (!m_active)
        return;
    const std::vector<Held> held = std::move(m_held);
    WriteAll(STDERR_FILENO, restore());
    for (const Held &message : held)
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category),
                          message.text);
}

} // namespace amorella
