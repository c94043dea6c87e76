#pragma once

#include "platform/ImageWriter.h"
#include "platform/Screen.h"

#include <QSize>
#include <cstdint>

struct xcb_connection_t;

namespace amorella {

// The screen's pixels kept in the X server: a pixmap that starts as a copy of the root
// (everything on it) and takes what the scenes draw. The window showing it has it as its
// background, so the server repaints exposed parts by itself, and each frame copies what
// was drawn since the last one across. Nothing of the screen's size is held in the
// program's own memory, and no desktop pixel crosses the connection to start a run.
class ScreenPixmap : public Screen
{
public:
    ScreenPixmap() = default;
    ~ScreenPixmap() override;
    ScreenPixmap(const ScreenPixmap &) = delete;
    ScreenPixmap &operator=(const ScreenPixmap &) = delete;

    // Copies the root of window's screen into a new pixmap, to be shown in window. False,
    // holding nothing, when the window's pixels are not ones the writer packs, its depth
    // is not the root's, or the server refuses the pixmap.
    bool capture(xcb_connection_t *connection, uint32_t window);
    // Gives the pixmap back; call before the connection closes.
    void release();
    bool isNull() const { return m_pixmap == 0; }
    uint32_t pixmap() const { return m_pixmap; }

    // Makes the pixmap the background of window (the one captured for, or one made anew
    // in its place).
    void showOn(uint32_t window);
    // Copies area of the pixmap to the same place in window, and flushes.
    void present(uint32_t window, const QRect &area);

    QRect rect() const override { return QRect(QPoint(0, 0), m_size); }
    Surface *pixels() override { return nullptr; }
    void read(Surface &dst, int x, int y, int w, int h, int sx, int sy) override;
    void write(int x, int y, int w, int h, const Surface &src, int sx, int sy) override;
    void written(const QRect &area) override;

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_pixmap = 0;
    uint32_t m_gc = 0;
    QSize m_size;
    ImageWriter m_writer;
};

} // namespace amorella
