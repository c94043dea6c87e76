#include "keeper/Keeper.h"

#include "core/WrongTries.h"
#include "keeper/Clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace amorella::keeper {

namespace {

// How long a protected run waits for both grabs before it gives up.
constexpr int64_t GrabLimitMs = 5000;
constexpr int GrabRetryMs = 50;
// The grabs are asked for again this often, in case the server let go of one.
constexpr int64_t GrabCheckMs = 1000;
// The scenes start again after a crash, at most this often a minute, waiting longer each
// time; then the desktop copy stays alone.
constexpr int RestartsPerMinute = 3;
constexpr int64_t FirstBackOffMs = 1000;

constexpr uint32_t PointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

} // namespace

Keeper::Keeper(KeeperOptions options) : m_options(std::move(options)) {}

Keeper::~Keeper()
{
    m_prompt.kill();
    m_scenes.kill();
    delete m_covers;
    if (m_c)
        xcb_disconnect(m_c);
    if (m_signals >= 0)
        close(m_signals);
}

bool Keeper::grab()
{
    xcb_grab_keyboard_cookie_t keyboard = xcb_grab_keyboard(
        m_c, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_pointer_cookie_t pointer =
        xcb_grab_pointer(m_c, 0, m_root, PointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t *k = xcb_grab_keyboard_reply(m_c, keyboard, nullptr);
    xcb_grab_pointer_reply_t *p = xcb_grab_pointer_reply(m_c, pointer, nullptr);
    const bool ok =
        k && k->status == XCB_GRAB_STATUS_SUCCESS && p && p->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(k);
    std::free(p);
    return ok;
}

bool Keeper::grabWithin(int64_t limitMs)
{
    const int64_t end = NowMs() + limitMs;
    while (!grab()) {
        if (NowMs() >= end)
            return false;
        // Keep the covers whole meanwhile.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            m_covers->handle(event);
            std::free(event);
        }
        usleep(GrabRetryMs * 1000);
    }
    return true;
}

std::pair<int16_t, int16_t> Keeper::pointer()
{
    xcb_query_pointer_reply_t *at =
        xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
    const std::pair<int16_t, int16_t> where =
        at ? std::pair(at->root_x, at->root_y) : std::pair<int16_t, int16_t>(-1, -1);
    std::free(at);
    return where;
}

void Keeper::park()
{
    std::tie(m_savedX, m_savedY) = pointer();
    parkInCorner();
}

void Keeper::parkInCorner()
{
    // Only the hot spot's pixel shows in the corner.
    const ScreenCover *primary = m_covers->primary();
    xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, int16_t(primary->width - 1),
                     int16_t(primary->height - 1));
    std::tie(m_parkedX, m_parkedY) = pointer();
    m_parkedFor = {primary->width, primary->height};
}

void Keeper::startScenes()
{
    m_sceneRestartDue = -1;
    if (m_options.mode < 0 || m_sceneWindow == XCB_NONE)
        return;
    const std::vector<std::string> argv = {m_options.program, "--lock-scenes",
                                           "--window-id",     std::to_string(m_sceneWindow),
                                           "--speed",         std::to_string(m_options.speed),
                                           "--mode",          std::to_string(m_options.mode)};
    m_scenes.start(argv, -1);
    m_scenes.pause(m_prompt.running());
}

int Keeper::run()
{
    // A server that takes the connection and never answers would hold the run for good.
    signal(SIGALRM, [](int) {
        static const char line[] = "amorella: the X display does not answer\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line, sizeof line - 1);
        _exit(1);
    });
    alarm(5);
    m_c = xcb_connect(nullptr, nullptr);
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    if (xcb_connection_has_error(m_c)) {
        std::fprintf(stderr, "amorella: cannot connect to the display; the saver does not run\n");
        return 1;
    }
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&watched, s);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    m_signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);

    m_covers = new Covers(m_c, m_options.black);
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    m_focus = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    if (!m_covers->cover()) {
        std::fprintf(stderr, "amorella: cannot make the saver window; the saver does not run\n");
        return 1;
    }
    m_root = m_covers->primary()->screen->root;
    m_sceneWindow = m_covers->primary()->window;
    if (!grabWithin(GrabLimitMs)) {
        // A lock that cannot have the input would only pretend.
        m_covers->uncover();
        std::fprintf(stderr, "amorella: another program holds the keyboard or the pointer; "
                             "the screen is not locked\n");
        return 1;
    }
    park();
    xcb_flush(m_c);
    // Covered and held: a suspend that waits for the lock may go on now.
    if (m_options.sleepLockFd >= 0) {
        close(m_options.sleepLockFd);
        m_options.sleepLockFd = -1;
    }
    m_nextGrabCheck = NowMs() + GrabCheckMs;
    startScenes();
    loop();
    return 0;
}

void Keeper::loop()
{
    const int xfd = xcb_get_file_descriptor(m_c);
    while (!m_done) {
        if (xcb_connection_has_error(m_c)) {
            // The server is gone, and the screen with it.
            m_prompt.kill();
            m_scenes.kill();
            std::exit(1);
        }
        int64_t due = m_nextGrabCheck;
        for (int64_t d : {m_sceneRestartDue, m_covers->nextDeadlineMs()})
            if (d >= 0)
                due = std::min(due, d);
        const int64_t now = NowMs();
        pollfd fds[] = {{xfd, POLLIN, 0}, {m_signals, POLLIN, 0}, {m_promptReport, POLLIN, 0}};
        // Events already read into xcb's queue do not show on the socket.
        xcb_generic_event_t *queued = xcb_poll_for_queued_event(m_c);
        if (!queued)
            poll(fds, m_promptReport >= 0 ? 3 : 2, int(std::max<int64_t>(0, due - now)));
        readReports();
        if (queued) {
            handleEvent(queued);
            std::free(queued);
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            handleEvent(event);
            std::free(event);
            if (m_done)
                return;
        }
        signalfd_siginfo info{};
        while (read(m_signals, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGCHLD)
                childEnded();
            else
                unlock();
            if (m_done)
                return;
        }
        const int64_t later = NowMs();
        m_covers->tick(later);
        if (m_sceneRestartDue >= 0 && later >= m_sceneRestartDue)
            startScenes();
        if (later >= m_nextGrabCheck) {
            m_nextGrabCheck = later + GrabCheckMs;
            grab();
        }
        xcb_flush(m_c);
    }
}

void Keeper::handleEvent(const xcb_generic_event_t *event)
{
    if (event->response_type == 0)
        return; // an error: a window of another client went first
    // Sent by another client, not typed: never input.
    if (event->response_type & 0x80)
        return;
    if (m_covers->handle(event)) {
        const ScreenCover *primary = m_covers->primary();
        // The screen changed size: the server moved the pointer onto what is left of it.
        if (m_parkedX >= 0 &&
            (primary->width != m_parkedFor.first || primary->height != m_parkedFor.second)) {
            parkInCorner();
            // The scenes start again on the new picture, at the new size.
            if (m_scenes.running()) {
                m_scenes.kill();
                startScenes();
            }
        }
        const xcb_window_t now = primary->window;
        if (now != m_sceneWindow) {
            // Made anew: the children's windows went with the old one.
            m_sceneWindow = now;
            m_prompt.kill();
            promptEnded(false);
            m_scenes.kill();
            startScenes();
        }
        return;
    }
    handleInput(event);
}

void Keeper::handleInput(const xcb_generic_event_t *event)
{
    const uint8_t kind = event->response_type & 0x7f;
    const bool press = kind == XCB_KEY_PRESS || kind == XCB_BUTTON_PRESS;
    const bool release = kind == XCB_KEY_RELEASE || kind == XCB_BUTTON_RELEASE;
    if (m_prompt.running()) {
        if (!press && !release)
            return;
        // Never waits: a prompt that does not read loses keys, not the lock.
        if (!m_promptClosing && m_promptInput >= 0 &&
            (write(m_promptInput, event, 32) >= 0 || errno != EPIPE))
            return;
        // It closed its input: its dialog is done and it is on its way out, with the right
        // password or without. A key from now on asks again once it has gone.
        m_promptClosing = true;
        m_wakePending = m_wakePending || press;
        return;
    }
    if (press) {
        wake();
    } else if (kind == XCB_MOTION_NOTIFY) {
        const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
        if (motion->root_x != m_parkedX || motion->root_y != m_parkedY)
            wake();
    }
}

void Keeper::wake()
{
    int pipeFds[2];
    int reportFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    if (pipe2(reportFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    std::vector<std::string> argv = {m_options.program,
                                     "--prompt",
                                     std::to_string(m_sceneWindow),
                                     "--at",
                                     std::to_string(m_savedX) + "," + std::to_string(m_savedY),
                                     "--wrong-tries",
                                     std::to_string(m_wrongTries),
                                     "--no-try-before",
                                     std::to_string(m_nextTryAt)};
    // The prompt checks the login password itself: it gets no verifier.
    std::vector<int> extra = {m_options.verifierFd, reportFds[1]};
    if (m_options.loginPassword) {
        argv.push_back("--check");
        argv.push_back("login");
        extra = {reportFds[1]};
    }
    m_scenes.pause(true);
    if (!m_prompt.start(argv, pipeFds[0], extra)) {
        close(pipeFds[1]);
        close(reportFds[0]);
        m_scenes.pause(false);
    } else {
        m_promptInput = pipeFds[1];
        m_promptReport = reportFds[0];
    }
    close(pipeFds[0]);
    close(reportFds[1]);
}

void Keeper::readReports()
{
    if (m_promptReport < 0)
        return;
    char reports[64];
    ssize_t n;
    while ((n = read(m_promptReport, reports, sizeof reports)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (reports[i] != WrongTryReport)
                continue;
            ++m_wrongTries;
            m_nextTryAt = NowMs() + PauseAfterWrongTry(m_wrongTries).count();
        }
    }
    if (n == 0) { // closed: nothing more to hear, and poll must not wake for it again
        close(m_promptReport);
        m_promptReport = -1;
    }
}

void Keeper::childEnded()
{
    int status = 0;
    if (m_prompt.reap(status))
        promptEnded(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (m_done)
        return;
    if (m_scenes.reap(status)) {
        const int64_t now = NowMs();
        std::erase_if(m_restarts, [now](int64_t at) { return now - at > 60000; });
        if (int(m_restarts.size()) < RestartsPerMinute) {
            m_sceneRestartDue = now + (FirstBackOffMs << m_restarts.size());
            m_restarts.push_back(m_sceneRestartDue);
        }
    }
}

void Keeper::promptEnded(bool accepted)
{
    if (m_options.debug)
        std::fprintf(stderr, "amorella: the prompt ended%s\n",
                     !accepted && m_wakePending ? "; a key typed meanwhile asks again" : "");
    m_promptClosing = false;
    if (m_promptInput >= 0)
        close(m_promptInput);
    m_promptInput = -1;
    readReports();
    if (m_promptReport >= 0)
        close(m_promptReport);
    m_promptReport = -1;
    if (accepted) {
        unlock();
        return;
    }
    // Cancelled, or gone: the run goes on, the pointer back where a move wakes it.
    if (m_parkedX >= 0)
        xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, m_parkedX, m_parkedY);
    m_scenes.pause(false);
    xcb_flush(m_c);
    if (m_wakePending) {
        m_wakePending = false;
        wake();
    }
}

void Keeper::restoreFocus()
{
    if (m_focus == XCB_NONE)
        return;
    if (m_focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, m_focus), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable)
            return;
    }
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_focus, XCB_CURRENT_TIME);
}

void Keeper::unlock()
{
    m_prompt.kill();
    m_scenes.kill();
    xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
    m_covers->uncover();
    xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, m_savedX, m_savedY);
    restoreFocus();
    // Wait for the server to have done it all before the caller sees the end.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    m_done = true;
}

} // namespace amorella::keeper
