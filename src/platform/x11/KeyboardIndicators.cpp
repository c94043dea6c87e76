/*
 * Follows Caps Lock and the layout group through events on a private X connection. The constructor
 * negotiates the keyboard extension, selects events, reads the starting state and then lets a
 * socket notifier call readEvents, which updates the cached values and signals a change. When the
 * connection or the extension fails, the constructor stops early, so there is no notifier and the
 * getters keep their defaults.
 */
#include "platform/x11/KeyboardIndicators.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <xcb/xcb.h>
// xkb.h names a field "explicit", which C++ reserves; Qt's own X plugin does the same.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace amorella {

KeyboardIndicators::KeyboardIndicators(QObject *parent) : QObject(parent)
{
    m_c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_c))
        return;
    // The server refuses other requests of the extension until this one has been made.
    xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
        m_c, xcb_xkb_use_extension(m_c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    std::free(use);
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_c, &xcb_xkb_id);
    if (!supported || !xkb || !xkb->present)
        return;
    m_xkbEvent = xkb->first_event;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    const char name[] = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof name - 1, name), nullptr);
    m_rulesAtom = atom ? atom->atom : XCB_NONE;
    std::free(atom);

    constexpr uint16_t events =
        XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY;
    xcb_xkb_select_events(m_c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0, 0, nullptr);
    // setxkbmap names the new layouts on the root.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    // Read after the events are selected: a change made in between then still arrives as an event.
    readLayouts();
    readState();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KeyboardIndicators::readEvents);
}

KeyboardIndicators::~KeyboardIndicators()
{
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // that.
    delete m_notifier;
    xcb_disconnect(m_c);
}

QString KeyboardIndicators::layout() const
{
    if (m_layouts.size() < 2)
        return {};
    return m_layouts.value(m_group);
}

QStringList KeyboardIndicators::layoutsFromRulesNames(const QByteArray &names)
{
    // Rules evdev, model pc105 and layouts us,de give parts[2] as "us,de": group 0 is us, group 1
    // is de.
    const QList<QByteArray> parts = names.split('\0');
    if (parts.size() < 3 || parts[2].isEmpty())
        return {};
    QStringList layouts;
    for (const QByteArray &layout : parts[2].split(','))
        layouts << QString::fromLatin1(layout.trimmed());
    return layouts;
}

void KeyboardIndicators::readState()
{
    xcb_xkb_get_state_reply_t *state =
        xcb_xkb_get_state_reply(m_c, xcb_xkb_get_state(m_c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!state)
        return;
    m_capsLock = state->lockedMods & XCB_MOD_MASK_LOCK;
    m_group = state->group;
    std::free(state);
}

void KeyboardIndicators::readLayouts()
{
    // Cleared first, so a missing or unreadable property leaves no names and layout() answers
    // empty.
    m_layouts.clear();
    if (m_rulesAtom == XCB_NONE)
        return;
    // The length counts 4-byte units, so up to 4096 bytes are read.
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, m_rulesAtom, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!property)
        return;
    const QByteArray names(static_cast<const char *>(xcb_get_property_value(property)),
                           xcb_get_property_value_length(property));
    std::free(property);
    m_layouts = layoutsFromRulesNames(names);
}

void KeyboardIndicators::readEvents()
{
    bool changedNow = false;
    // One wake-up may stand for several events that xcb has already taken off the socket, so the
    // queue is emptied each time.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
        // The top bit marks events sent by another client and is not part of the type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == m_xkbEvent) {
            // Every keyboard event of the extension carries its own kind in the second byte.
            const uint8_t kind = reinterpret_cast<const uint8_t *>(event)[1];
            if (kind == XCB_XKB_STATE_NOTIFY) {
                const auto *state = reinterpret_cast<const xcb_xkb_state_notify_event_t *>(event);
                m_capsLock = state->lockedMods & XCB_MOD_MASK_LOCK;
                m_group = state->group;
            } else if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
                readLayouts();
                readState();
            }
            changedNow = true;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (property->atom == m_rulesAtom) {
                readLayouts();
                changedNow = true;
            }
        }
        std::free(event);
    }
    // The socket of a broken connection stays readable, and the notifier would fire without end.
    if (xcb_connection_has_error(m_c))
        m_notifier->setEnabled(false);
    if (changedNow)
        emit changed();
}

} // namespace amorella
