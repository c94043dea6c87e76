#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

class QBackingStore;
class QWindow;
struct xcb_connection_t;

namespace amorella {

// How the X server wants a window's pixels: the visual's colour masks and the server's
// image format for the window's depth.
struct PixelLayout
{
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    int bitsPerPixel = 0; // 8, 16, 24 or 32
    int scanlinePad = 32; // bits
    bool msbFirst = false;

    bool isDirect() const;
    // Bytes of one row of width pixels, padded as the server expects.
    size_t rowBytes(int width) const;
    // Packs width pixels of Format_RGB32 into one row of this layout.
    void packRow(const uint32_t *from, int width, uint8_t *to) const;
};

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
    bool readLayout();
    void presentDirect(const QImage &image, const QRect &area);
    void presentFallback(const QImage &image, const QRect &area);

    QWindow *m_window;
    Path m_path = Path::Unknown;
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_drawable = 0;
    uint32_t m_gc = 0;
    uint8_t m_depth = 0;
    PixelLayout m_layout;
    std::vector<uint8_t> m_buffer;
    std::unique_ptr<QBackingStore> m_store;
};

} // namespace amorella
