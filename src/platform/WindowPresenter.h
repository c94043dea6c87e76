#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

class QWindow;
struct xcb_connection_t;

namespace amorella {

// Puts parts of an image straight into an X window on Qt's own connection: no backing
// store, no painter, no round trip; what is sent is flushed at once. For windows of
// depth 24 or 32 with 32-bit pixels, which is what X servers give today.
class WindowPresenter
{
public:
    explicit WindowPresenter(QWindow *window);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter &) = delete;
    WindowPresenter &operator=(const WindowPresenter &) = delete;

    // Copies area of image (Format_RGB32) to the same place in the window.
    void present(const QImage &image, const QRect &area);

private:
    bool prepare();

    QWindow *m_window;
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_drawable = 0;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace amorella
