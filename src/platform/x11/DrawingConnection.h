#pragma once

struct xcb_connection_t;

namespace amorella {

// A connection of the program's own to the X server Qt is on, for the saver's drawing.
// Qt reads its connection on a thread of its own, which every answer from the server
// wakes; nothing reads this one until the program asks, so the answers that show the
// server is done with shared memory cost no wake-up at all.
class DrawingConnection
{
public:
    DrawingConnection() = default;
    ~DrawingConnection();
    DrawingConnection(const DrawingConnection &) = delete;
    DrawingConnection &operator=(const DrawingConnection &) = delete;

    // Connects to the display of Qt's connection; false (holding nothing) where that
    // fails, such as on a server with no room for another client.
    bool open();
    void close();
    xcb_connection_t *connection() const { return m_connection; }

    // Before this connection may use a window Qt just made: Qt's requests so far are done.
    static void waitForQt();
    // Drops the events (errors, for windows gone) read in with answers, so none pile up.
    void dropEvents();

private:
    xcb_connection_t *m_connection = nullptr;
};

} // namespace amorella
