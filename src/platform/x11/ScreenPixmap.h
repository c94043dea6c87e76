#pragma once

#include "platform/pixels/Screen.h"
#include "platform/x11/ImageWriter.h"
#include "platform/x11/ShmRing.h"

#include <QSize>
#include <cstdint>

struct xcb_connection_t;

namespace amorella {

// The screen's pixels kept in the X server: a pixmap that starts as a copy of the root
// (everything on it) and takes what the scenes draw, as does the window showing it. The
// window has the pixmap as its background, so the server repaints exposed parts by
// itself. Nothing of the screen's size is held in the program's own memory, and no
// desktop pixel crosses the connection to start a run.
class ScreenPixmap : public Screen
{
public:
    ScreenPixmap() = default;
    ~ScreenPixmap() override;
    ScreenPixmap(const ScreenPixmap &) = delete;
    ScreenPixmap &operator=(const ScreenPixmap &) = delete;

    // Room in shared memory for the largest drawing step several times over.
    static constexpr size_t SharedBytes = size_t{1} << 20;

    // Copies the root of window's screen (or the drawable source, at its size) into a new
    // pixmap, to be shown in window. False, holding nothing, when the window's pixels are
    // not ones the writer packs, its depth is not the root's (the source's), or the server
    // refuses the pixmap. Pixels are sent through sharedBytes of shared memory where the
    // server takes them that way (0: never), else through the socket.
    bool capture(xcb_connection_t *connection, uint32_t window, size_t sharedBytes = SharedBytes,
                 uint32_t source = 0);
    // Gives the pixmap back; call before the connection closes.
    void release();
    bool isNull() const { return m_pixmap == 0; }
    bool sendsThroughSharedMemory() const { return m_ring.isOpen(); }
    uint32_t pixmap() const { return m_pixmap; }

    // Shows the pixmap in window (the one captured for, or one made anew in its place):
    // as its background, and what is written from now on is drawn there too.
    void showOn(uint32_t window);
    // Sends what was written since the last frame.
    void present();
    // After the server repainted some of the window from the pixmap: the last write may
    // not be in the pixmap yet, so it goes there and the window is repainted once more.
    void exposed();

    QRect rect() const override { return QRect(QPoint(0, 0), m_size); }
    Surface *pixels() override { return nullptr; }
    void read(Surface &dst, int x, int y, int w, int h, int sx, int sy) override;
    void write(int x, int y, int w, int h, const Surface &src, int sx, int sy) override;
    void written(const QRect &area) override;
    uint32_t *beginWrite(const QRect &area, qsizetype &stride) override;
    void endWrite() override;

private:
    // Shows the block taken at offset of the ring at onScreen.
    void send(const QRect &onScreen, uint32_t offset);
    // Puts into the pixmap what of the last write the next one, at next, does not cover
    // (all of it for an empty next).
    void settle(const QRect &next = QRect());

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_pixmap = 0;
    uint32_t m_window = 0;
    uint32_t m_gc = 0, m_windowGc = 0;
    QSize m_size;
    ImageWriter m_writer;
    // Pixels for the server to take from shared memory rather than the socket, where it
    // allows that.
    ShmRing m_ring;
    // Through shared memory a write goes to the window at once and to the pixmap only as
    // far as the next write leaves it uncovered: in a flight each step covers most of the
    // last, so the server copies the pixels about once rather than twice. The last write
    // waits in its place in the block, which nothing reuses before the server read it.
    QRect m_pending;
    uint32_t m_pendingOffset = 0;
    // A write begun in the block and not yet sent.
    QRect m_begun;
    uint32_t m_begunOffset = 0;
    // The window has had writes ahead of the pixmap since it was last exposed.
    bool m_windowAhead = false;
};

} // namespace amorella
