/*
 * Copies pixels from the X server into opaque 32-bit images. The desktop capture measures the root
 * window and hands its full rectangle to the drawable capture, which does the work. That one
 * fetches horizontal bands, converts each into the result and frees it before asking for the next.
 * Failure at any point gives a null image, not a partly filled one.
 */
#include "platform/x11/DesktopCapture.h"

#include "platform/x11/ImageWriter.h"
#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace amorella {

namespace {

struct ImageDeleter
{
    void operator()(XImage *image) const { XDestroyImage(image); }
};

} // namespace

QImage CaptureDesktopImage()
{
    Display *display = X11Connection();
    if (!display)
        return {};
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &attributes))
        return {};
    return CaptureDrawableImage(DefaultRootWindow(display),
                                QRect(0, 0, attributes.width, attributes.height));
}

QImage CaptureDrawableImage(unsigned long drawable, const QRect &area)
{
    Display *display = X11Connection();
    if (!display || area.isEmpty())
        return {};
    const int width = area.width(), height = area.height();
    QImage result(width, height, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    // In bands: a reply for the whole screen would sit in memory next to its copy, twice
    // the screen's size at once.
    const int bandRows = std::max(1, (1 << 20) / (width * 4));
    // At a width of 1920 a row is 7680 bytes, so a band has 1048576 / 7680 = 136 rows; a height of
    // 1080 takes seven such bands and a last one of 128. The max keeps very wide areas moving by
    // at least one row.
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        std::unique_ptr<XImage, ImageDeleter> image(
            XGetImage(display, drawable, area.x(), area.y() + top, static_cast<unsigned>(width),
                      static_cast<unsigned>(rows), AllPlanes, ZPixmap));
        if (!image)
            return {};
        // A pixmap has no visual, so Xlib leaves the masks empty: it holds the root's pixels.
        if (!image->red_mask && image->depth == DefaultDepth(display, DefaultScreen(display))) {
            const Visual *visual = DefaultVisual(display, DefaultScreen(display));
            image->red_mask = visual->red_mask;
            image->green_mask = visual->green_mask;
            image->blue_mask = visual->blue_mask;
        }
        // When the server's layout already matches 0x00RRGGBB in little-endian order, words can be
        // copied as they are; the top byte is not defined by the server, so it is still forced to
        // 0xff.
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                            image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                            image->byte_order == LSBFirst;
        PixelLayout layout;
        layout.redMask = static_cast<uint32_t>(image->red_mask);
        layout.greenMask = static_cast<uint32_t>(image->green_mask);
        layout.blueMask = static_cast<uint32_t>(image->blue_mask);
        for (int y = 0; y < rows; ++y) {
            auto *out = reinterpret_cast<uint32_t *>(result.scanLine(top + y));
            if (direct) {
                // Rows may be padded, so the step is bytes_per_line and not width * 4.
                const auto *in = reinterpret_cast<const uint32_t *>(
                    image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
                for (int x = 0; x < width; ++x)
                    out[x] = in[x] | 0xff000000u;
                continue;
            }
            // XGetPixel takes care of byte order and pixel size, which leaves only the masks to be
            // applied.
            for (int x = 0; x < width; ++x)
                out[x] = layout.toRgb32(static_cast<uint32_t>(XGetPixel(image.get(), x, y)));
        }
    }
    return result;
}

} // namespace amorella
