#pragma once

#include "platform/x11/ImageWriter.h"

#include <QImage>
#include <QRect>
#include <memory>

class QBackingStore;
class QWindow;
struct xcb_connection_t;

namespace amorella {

// Puts parts of an image straight into an X window on Qt's own connection: no backing
// store, no painter, no round trip; what is sent is flushed at once. Pixels are packed
// for the window's TrueColor visual at any depth; a window whose visual it cannot serve
// is drawn through a Qt backing store instead, slower but correct.
class WindowPresenter
{
public:
    explicit WindowPresenter(QWindow *window);
    ~WindowPresenter();
    WindowPresenter(const WindowPresenter &) = delete;
    WindowPresenter &operator=(const WindowPresenter &) = delete;

    // Copies area of image (Format_RGB32, device pixels) to the same place in the window.
    void present(const QImage &image, const QRect &area);

private:
    enum class Path { Unknown, Direct, Fallback, None };
    Path prepare();
    void presentFallback(const QImage &image, const QRect &area);

    QWindow *m_window;
    Path m_path = Path::Unknown;
    xcb_connection_t *m_connection = nullptr;
    ImageWriter m_writer;
    std::unique_ptr<QBackingStore> m_store;
};

} // namespace amorella
