/*
 * Carries end signals out of the handler into the event loop through a pipe. NoteSignal() writes
 * the signal's number into one end, a socket notifier wakes the loop at the other, and
 * ReadSignals() passes the number to the stored function. The pipe and the notifier are made once
 * and kept for later calls.
 */
#include "platform/base/SignalExit.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace amorella {

namespace {

constexpr int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

struct Watch
{
    std::function<void(int)> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;
};

Watch &TheWatch()
{
    static Watch watch;
    return watch;
}

extern "C" void NoteSignal(int signal)
{
    // The interrupted code may be about to look at errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal that will be seen.
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void ReadSignals()
{
    unsigned char bytes[16];
    const ssize_t count = read(pipeEnds[0], bytes, sizeof bytes);
    // Signals waiting together, up to 16, are drained by one read and give one call, with the
    // first one's number.
    if (count > 0 && TheWatch().onSignal)
        TheWatch().onSignal(bytes[0]);
}

} // namespace

void HandleEndSignals(std::function<void(int signal)> onSignal)
{
    Watch &watch = TheWatch();
    watch.onSignal = std::move(onSignal);
    if (!watch.onSignal) {
        for (int s : EndSignals)
            std::signal(s, SIG_DFL);
        return;
    }
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (!watch.notifier) {
        watch.notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
        QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, [] { ReadSignals(); });
    }
    // The handlers go in last, once the pipe they write to exists.
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : EndSignals)
        sigaction(s, &action, nullptr);
}

} // namespace amorella
