#include "platform/lock/RunLock.h"

#include "platform/base/Log.h"
#include "platform/lock/MonitorPlacement.h"
#include "platform/lock/RunFrame.h"
#include "platform/lock/SleepLock.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/InputGrab.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace amorella {

namespace {

RunLock *activeLock = nullptr;
QRect runDialogMonitor;
constexpr int GrabRetryMs = 100;
// Refused attempts in a row (two seconds) before the user is told once.
constexpr int ReportAfter = 20;

xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t IdOf(const QWindow *window)
{
    return window && window->handle() ? static_cast<xcb_window_t>(window->winId()) : XCB_NONE;
}

xcb_window_t IdOf(const QWidget *widget)
{
    return widget ? IdOf(widget->windowHandle()) : XCB_NONE;
}

xcb_window_t RootOf(xcb_connection_t *c, xcb_window_t window)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const xcb_window_t root = tree ? tree->root : XCB_NONE;
    std::free(tree);
    return root;
}

void Raise(xcb_connection_t *c, xcb_window_t window)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// Windows that pop up over their own window and hold Qt's grab while up (menus, tooltips).
bool IsPopup(const QWindow *window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Popup || type == Qt::ToolTip;
}

} // namespace

RunLock::RunLock(QWindow *saver) : m_saver(saver)
{
    activeLock = this;
    // Read before the run parks the pointer in the corner.
    const Point pointer = GetCursorPos();
    m_monitor = ScreenMonitorHolding(QPoint(pointer.x, pointer.y));
    m_grabRetry.setInterval(GrabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &RunLock::tryGrab);
    m_check.setSingleShot(true);
    m_check.setInterval(0);
    connect(&m_check, &QTimer::timeout, this, &RunLock::check);
}

RunLock::~RunLock()
{
    if (m_running) {
        qApp->removeEventFilter(this);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(this);
        ReleaseInput();
    }
    m_frames.clear();
    if (activeLock == this)
        activeLock = nullptr;
}

RunLock *RunLock::active()
{
    return activeLock;
}

void SetRunDialogMonitor(const QRect &monitor)
{
    runDialogMonitor = monitor;
}

QRect DialogMonitor()
{
    if (runDialogMonitor.isValid())
        return runDialogMonitor;
    if (const RunLock *lock = RunLock::active(); lock && lock->dialogMonitor().isValid())
        return lock->dialogMonitor();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

unsigned RunLock::saverId() const
{
    return IdOf(m_saver);
}

void RunLock::start()
{
    if (!Connection())
        return;
    if (!m_running) {
        m_running = true;
        qApp->installEventFilter(this);
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->installNativeEventFilter(this);
    }
    m_lastSaverId = saverId();
    watchRoot();
    tryGrab();
}

void RunLock::watchRoot()
{
    xcb_connection_t *c = Connection();
    const xcb_window_t root = RootOf(c, saverId());
    if (root == XCB_NONE)
        return;
    m_root = root;
    // Qt listens on the root window too: add to its mask, do not replace it.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::free(attributes);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void RunLock::tryGrab()
{
    if (!m_running)
        return;
    m_grabbed = GrabInput(m_saver);
    if (m_grabbed) {
        m_grabRetry.stop();
        m_refusedGrabs = 0;
        // Shown and holding the input: a suspend need not wait any longer.
        ReleaseSleepLock();
        return;
    }
    // Refused while the window is not yet viewable, or while another client holds it.
    if (m_refusedGrabs == 0)
        qCDebug(lcAmorella, "run lock: keyboard or pointer grab refused; trying again");
    if (++m_refusedGrabs == ReportAfter && !m_reported) {
        m_reported = true;
        std::fprintf(stderr, "amorella: another program holds the keyboard or the pointer; "
                             "trying again until it lets go\n");
    }
    if (!m_grabRetry.isActive())
        m_grabRetry.start();
}

void RunLock::grabLost()
{
    m_grabbed = false;
    if (!m_grabRetry.isActive())
        m_grabRetry.start();
}

bool RunLock::isOurs(unsigned window) const
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [window](const QWindow *w) { return IdOf(w) == window; });
}

bool RunLock::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType() || !m_running)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow())
        return false;
    if (event->type() == QEvent::Show) {
        if (widget->windowHandle() && !IsPopup(widget->windowHandle()) &&
            !qobject_cast<RunFrame *>(widget))
            adopt(widget);
    } else if (event->type() == QEvent::Hide) {
        release(widget);
    }
    return false;
}

void RunLock::adopt(QWidget *window)
{
    xcb_connection_t *c = Connection();
    const xcb_window_t id = IdOf(window);
    if (!c || id == XCB_NONE)
        return;
    // Created, not mapped yet: mapped without a window manager, which could not stack a
    // window of its own above the saver, and would frame it.
    const uint32_t overrideRedirect = 1;
    xcb_change_window_attributes(c, id, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_flush(c);
    std::erase_if(m_windows, [window](const QPointer<QWidget> &w) { return !w || w == window; });
    m_windows.emplace_back(window);
    auto &frame = m_frames[window];
    if (!frame) {
        frame = std::make_unique<RunFrame>(window);
        frame->show();
    }
    scheduleCheck();
}

void RunLock::release(QWidget *window)
{
    const auto found = std::find(m_windows.begin(), m_windows.end(), window);
    if (found == m_windows.end())
        return;
    m_windows.erase(found);
    m_frames.erase(window);
    // The server gave the focus back to the root when the window went: the next one down.
    focusTop();
    scheduleCheck();
}

void RunLock::scheduleCheck()
{
    if (m_running && !m_check.isActive())
        m_check.start();
}

bool RunLock::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_running || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The structure events below share their layout up to the window they are about.
    const auto *notify = static_cast<const xcb_map_notify_event_t *>(message);
    const xcb_window_t saver = saverId();
    const uint8_t kind = event->response_type & 0x7f;
    // What the root reports about its children was asked for here, not by Qt (which would
    // take a child's configure for a change of the screens).
    const bool fromRoot = notify->event == m_root && notify->window != m_root;

    switch (kind) {
    case XCB_MAP_NOTIFY:
        if (isOurs(notify->window))
            m_mapped.insert(notify->window);
        if (notify->window == saver && !m_saverMapped) {
            m_saverMapped = true;
            tryGrab();
        }
        scheduleCheck();
        break;
    case XCB_UNMAP_NOTIFY:
        m_mapped.erase(notify->window);
        if (notify->window == saver && m_saverMapped) {
            m_saverMapped = false;
            // The server let go of the grab with it.
            grabLost();
            if (m_saver->isVisible()) {
                xcb_map_window(Connection(), saver);
                xcb_flush(Connection());
            }
        } else {
            closeFromOutside(notify->window);
        }
        scheduleCheck();
        break;
    case XCB_DESTROY_NOTIFY:
        m_mapped.erase(notify->window);
        if (notify->window == m_lastSaverId) {
            m_lastSaverId = XCB_NONE;
            m_saverMapped = false;
            grabLost();
            QTimer::singleShot(0, this, &RunLock::recreateSaver);
        } else {
            closeFromOutside(notify->window);
        }
        break;
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        scheduleCheck();
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        scheduleCheck();
        return false;
    case XCB_CREATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
        break;
    default:
        return false;
    }
    return fromRoot;
}

void RunLock::closeFromOutside(unsigned window)
{
    for (const QPointer<QWidget> &tracked : m_windows) {
        if (!tracked || IdOf(tracked) != window)
            continue;
        // Hidden by Qt itself, or already on its way out.
        if (!tracked->isVisible())
            return;
        QTimer::singleShot(0, tracked, [w = tracked] {
            if (w && w->isVisible())
                w->close();
        });
        return;
    }
}

void RunLock::recreateSaver()
{
    if (!m_running || !m_saver->isVisible() || m_lastSaverId != XCB_NONE)
        return;
    // Its X window is gone: a new one, shown as the first was.
    const QRect geometry = m_saver->geometry();
    m_saver->destroy();
    m_saver->setGeometry(geometry);
    m_saver->show();
}

void RunLock::check()
{
    if (!m_running)
        return;
    if (!stackingIsSound())
        restack();
    xcb_connection_t *c = Connection();
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focused = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    if (focused == focusTarget())
        return;
    // A menu of the program's own keeps the focus it took.
    for (const QWindow *window : QGuiApplication::allWindows())
        if (IdOf(window) == focused && IsPopup(window))
            return;
    focusTop();
}

bool RunLock::stackingIsSound()
{
    xcb_connection_t *c = Connection();
    const xcb_window_t saver = saverId();
    if (!c || saver == XCB_NONE || m_root == XCB_NONE || !m_saverMapped)
        return true;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr);
    if (!tree)
        return true;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_window_t> order(children, children + count);
    std::free(tree);

    const auto at = [&order](xcb_window_t id) {
        return int(std::find(order.begin(), order.end(), id) - order.begin());
    };
    const int saverAt = at(saver);
    if (saverAt == int(order.size()))
        return true;
    // Each program window above the saver, its frame right below it.
    for (const QPointer<QWidget> &window : m_windows) {
        const int windowAt = at(IdOf(window));
        if (!window || windowAt == int(order.size()))
            continue;
        if (windowAt < saverAt)
            return false;
        const auto frame = m_frames.find(window.data());
        if (frame != m_frames.end()) {
            const int frameAt = at(IdOf(frame->second.get()));
            if (frameAt < int(order.size()) && (frameAt < saverAt || frameAt > windowAt))
                return false;
        }
    }
    // Nothing of another client's shows above the saver.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (size_t i = size_t(saverAt) + 1; i < order.size(); ++i)
        if (!isOurs(order[i]))
            cookies.push_back(xcb_get_window_attributes(c, order[i]));
    bool sound = true;
    for (const xcb_get_window_attributes_cookie_t &cookie : cookies) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, cookie, nullptr);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY)
            sound = false;
        std::free(a);
    }
    return sound;
}

void RunLock::restack()
{
    xcb_connection_t *c = Connection();
    Raise(c, saverId());
    for (const QPointer<QWidget> &window : m_windows) {
        if (!window)
            continue;
        if (const auto frame = m_frames.find(window.data()); frame != m_frames.end())
            Raise(c, IdOf(frame->second.get()));
        Raise(c, IdOf(window));
    }
    // Menus and tooltips stay over the window they belong to.
    for (const QWindow *window : QGuiApplication::allWindows())
        if (IsPopup(window) && window->isVisible() && IdOf(window) != XCB_NONE)
            Raise(c, IdOf(window));
    xcb_flush(c);
}

unsigned RunLock::focusTarget() const
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if (*it && (*it)->isVisible() && m_mapped.count(IdOf(*it)))
            return IdOf(*it);
    return m_saverMapped ? saverId() : XCB_NONE;
}

void RunLock::focusTop()
{
    xcb_connection_t *c = Connection();
    const xcb_window_t target = focusTarget();
    if (!c || !m_running || target == XCB_NONE)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void RunLock::bringToFront()
{
    if (!m_running)
        return;
    restack();
    focusTop();
}

} // namespace amorella
