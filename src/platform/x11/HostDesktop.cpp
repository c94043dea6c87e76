/*
 * Finds the picture of the desktop that belongs under a hosted window, and tells whether a window
 * belongs to XScreenSaver. The picture comes from a screenshot pixmap named in a window property,
 * first on the window itself and then on the root; if that yields nothing, the root's pixels may
 * be read instead. Both ways crop to the part the window covers and fill what is left with black.
 * Without a display the picture is null and the other queries answer 0 or false.
 */
#include "platform/x11/HostDesktop.h"

#include "platform/base/Log.h"
#include "platform/x11/DesktopCapture.h"
#include "platform/x11/HostWindow.h"
#include "platform/x11/X11Connection.h"

#include <QPainter>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cctype>

namespace amorella {

namespace {

// Works out one axis: where to start in the screenshot, how much to take and where it lands in the
// window. A screenshot of 800 in a window of 1000 is taken whole and lands at 100. With a
// screenshot of 1000, a window of 400 at 800 takes 200 pixels from 800 and puts them at 0; the
// same window at -100 takes 300 pixels from 0 and puts them at 100. A window wholly outside gets
// length 0.
void PlaceAxis(int shot, int windowAt, int windowLength, int &from, int &length, int &to)
{
    if (windowLength >= shot) {
        from = 0;
        length = shot;
        to = (windowLength - shot) / 2;
        return;
    }
    const int first = std::max(windowAt, 0);
    const int last = std::min(windowAt + windowLength, shot);
    from = first;
    length = std::max(last - first, 0);
    to = first - windowAt;
}

// The pixmap the manager left in the property, if it is one.
unsigned long ScreenshotPixmap(Display *display, unsigned long window)
{
    const Atom property = XInternAtom(display, "_SCREENSAVER_SCREENSHOT", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long pixmap = 0;
    // Xlib hands over 32-bit property items as an array of longs, hence the read through unsigned
    // long. A missing property or one of another type leaves the pixmap 0.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_PIXMAP, &type, &format,
                           &items, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && items == 1)
        pixmap = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return pixmap;
}

// Gives null when the pixmap no longer exists or cannot be read, which lets the caller fall back
// to the root.
QImage FromScreenshot(Display *display, unsigned long pixmap, const QRect &windowOnRoot)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth))
        return {};
    const ScreenshotPlacement place = PlaceScreenshot(QSize(int(width), int(height)), windowOnRoot);
    QImage part = CaptureDrawableImage(pixmap, place.from);
    // A part that fills the window exactly needs no black canvas around it and is returned as it
    // is.
    if (part.isNull() || (place.to == QPoint() && part.size() == windowOnRoot.size()))
        return part;
    QImage picture(windowOnRoot.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    // The painter is a temporary that ends with this statement, so the picture is no longer being
    // painted on when it is returned.
    QPainter(&picture).drawImage(place.to, part);
    return picture;
}

} // namespace

unsigned long ScreenshotPixmapOf(unsigned long window)
{
    Display *display = X11Connection();
    return display ? ScreenshotPixmap(display, window) : 0;
}

bool IsXScreenSaverWindow(unsigned long window)
{
    Display *display = X11Connection();
    if (!display)
        return false;
    // Compares the start of the name without regard to case, so "XScreenSaver-demo" matches too. A
    // shorter name fails at its terminating zero, before anything beyond it is read.
    const auto named = [](const char *text) {
        static constexpr char prefix[] = "xscreensaver";
        for (size_t i = 0; i < sizeof prefix - 1; ++i)
            if (!text || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        return true;
    };
    // Windows nest only so deep; a loop in the answers must not hold the run.
    for (int depth = 0; window && depth < 64; ++depth) {
        XClassHint hint = {nullptr, nullptr};
        // Either part of the class hint is enough. Both strings are allocated by Xlib and must be
        // freed, whether they match or not.
        if (XGetClassHint(display, window, &hint)) {
            const bool ours = named(hint.res_name) || named(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (ours)
                return true;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // A child of the root is the outermost window to look at. Had the walk started at the root
        // itself, its parent would be 0 and the loop condition would end it.
        if (parent == root)
            return false;
        window = parent;
    }
    return false;
}

ScreenshotPlacement PlaceScreenshot(QSize screenshot, const QRect &windowOnRoot)
{
    int fx, fw, tx, fy, fh, ty;
    PlaceAxis(screenshot.width(), windowOnRoot.x(), windowOnRoot.width(), fx, fw, tx);
    PlaceAxis(screenshot.height(), windowOnRoot.y(), windowOnRoot.height(), fy, fh, ty);
    return {QRect(fx, fy, fw, fh), QPoint(tx, ty)};
}

QImage HostDesktopPicture(const HostWindow &host, bool readRoot)
{
    const QRect window = host.rootGeometry();
    QImage picture;
    if (Display *display = X11Connection()) {
        // A window that is not the root may have a screenshot of its own, else the root's.
        unsigned long pixmap = ScreenshotPixmap(display, host.window());
        // The root was already asked if it is the host window.
        if (!pixmap && !host.isRoot())
            pixmap = ScreenshotPixmap(display, host.root());
        if (pixmap)
            picture = FromScreenshot(display, pixmap, window);
        // Also reached when a pixmap was named but could not be read.
        if (picture.isNull() && readRoot) {
            const QRect root =
                QRect(QPoint(), QSize(DisplayWidth(display, DefaultScreen(display)),
                                      DisplayHeight(display, DefaultScreen(display))));
            // The server refuses a read that goes beyond the root, so only the visible part is
            // asked for. For a window of 400 at x = -50 that is 350 columns from 0, drawn below at
            // x = 50. A window entirely off the root gives an empty area and so a null part.
            const QRect shown = window.intersected(root);
            QImage part = CaptureDrawableImage(host.root(), shown);
            if (shown == window)
                picture = std::move(part);
            else if (!part.isNull()) {
                picture = QImage(window.size(), QImage::Format_RGB32);
                picture.fill(Qt::black);
                QPainter(&picture).drawImage(shown.topLeft() - window.topLeft(), part);
            }
        }
        qCDebug(lcAmorella) << "hosted desktop picture:"
                            << (pixmap ? "the manager's screenshot" : "the root's pixels")
                            << (picture.isNull() ? "(none)" : "");
    }
    return picture;
}

} // namespace amorella
