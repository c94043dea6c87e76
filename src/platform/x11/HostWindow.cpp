/*
 * Draws into an existing X window, possibly made by another program, and follows its size,
 * position and end over a connection of its own. open() has to succeed before anything is put; it
 * starts the event watch, reads the geometry, opens the writer and attaches a socket notifier.
 * From then on readEvents() runs whenever the socket has data, and turns X events into the
 * resized, exposed and gone signals. The stored size and root offset are what rootGeometry()
 * reports.
 */
#include "platform/x11/HostWindow.h"

#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace amorella {

namespace {

// As xwininfo and the managers write window ids.
std::string WindowIdText(uint32_t window)
{
    // The longest text is "0xffffffff", 10 characters and a terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", window);
    return text;
}

} // namespace

HostWindow::HostWindow() = default;

HostWindow::~HostWindow()
{
    // The notifier goes first because it watches the connection's descriptor, then the writer,
    // which was opened on that connection; the connection itself is closed last.
    m_notifier.reset();
    m_writer.close();
    if (m_connection)
        xcb_disconnect(m_connection);
}

// A window of 0 stands for the root of the first screen. On failure why says what went wrong, and
// the connection stays held until the destructor closes it.
bool HostWindow::open(uint32_t window, std::string &why)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        why = "cannot connect to the display";
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    m_window = window ? window : m_root;

    // Watching first, so that no change between the query and the watch is missed.
    const uint32_t events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_void_cookie_t watch =
        xcb_change_window_attributes_checked(m_connection, m_window, XCB_CW_EVENT_MASK, events);
    // Waiting for the check is what reveals a wrong window id here; unchecked, the error would
    // turn up later among the events.
    if (xcb_generic_error_t *error = xcb_request_check(m_connection, watch)) {
        std::free(error);
        why = "there is no window " + WindowIdText(m_window);
        return false;
    }
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
    if (!geometry) {
        why = "there is no window " + WindowIdText(m_window);
        return false;
    }
    m_size = QSize(geometry->width, geometry->height);
    std::free(geometry);
    m_rootOffset = queryRootOffset();
    if (!m_writer.open(m_connection, m_window)) {
        why = "the window's pixel format is not one drawn here";
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection),
                                                   QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HostWindow::readEvents);
    // Waiting for the replies above may have moved events from the socket into xcb's queue, and
    // the notifier would not fire for those. Signals can therefore be emitted before open()
    // returns.
    readEvents();
    return true;
}

// Asks where the window's top left corner lies on the root. This waits for the server; a failed
// query gives (0, 0).
QPoint HostWindow::queryRootOffset()
{
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, m_window, m_root, 0, 0), nullptr);
    const QPoint offset = at ? QPoint(at->dst_x, at->dst_y) : QPoint();
    std::free(at);
    return offset;
}

QRect HostWindow::rootGeometry() const
{
    return QRect(m_rootOffset, m_size);
}

void HostWindow::put(const QImage &image, const QRect &area, QPoint to)
{
    m_writer.put(image, area, to);
}

void HostWindow::clearIfRoot()
{
    if (!m_connection || !isRoot())
        return;
    // The run ends right after, and a server that sees the connection close drops what it
    // has not read yet: wait until the clear is done.
    const xcb_void_cookie_t cleared = xcb_clear_area_checked(m_connection, 1, m_root, 0, 0, 0, 0);
    std::free(xcb_request_check(m_connection, cleared));
}

// Collects everything pending before emitting, so a burst of events gives at most one signal of
// each kind.
void HostWindow::readEvents()
{
    bool configured = false, resizedNow = false, exposedNow = false, goneNow = false;
    // A reply read below can leave events in the library's queue, where the socket no
    // longer shows them: drain until nothing is left.
    for (;;) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        // A configure event's position is relative to the parent, not to the root, so the offset
        // is asked for anew. Doing it once the queue is empty makes one round trip serve many
        // moves; the loop then polls again for events that came in with the reply.
        if (!event && configured && !goneNow) {
            configured = false;
            m_rootOffset = queryRootOffset();
            continue;
        }
        if (!event)
            break;
        // The top bit only marks events sent by another client; without the mask those would match
        // no case.
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
            if (configure->window == m_window) {
                const QSize size(configure->width, configure->height);
                // Stays set once a size differed: going from 800 to 900 and back to 800 still
                // emits resized, with 800.
                resizedNow = resizedNow || size != m_size;
                m_size = size;
                configured = true;
            }
            break;
        }
        case XCB_EXPOSE:
            exposedNow = true;
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == m_window)
                goneNow = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    if (goneNow || xcb_connection_has_error(m_connection)) {
        // A closed socket keeps reporting that it is readable, so the notifier would fire again
        // and again. The end also takes precedence over a resize or expose from the same batch.
        m_notifier->setEnabled(false);
        emit gone();
        return;
    }
    if (resizedNow)
        emit resized(m_size);
    if (exposedNow)
        emit exposed();
}

} // namespace amorella
