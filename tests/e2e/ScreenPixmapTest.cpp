// The screen kept in the X server behaves as the one kept in memory: the same copies in
// and out leave the same pixels, the window shows them once presented, and what is
// exposed is repainted from the pixmap.
#include "XvfbSession.h"

#include "platform/pixels/ScreenSurface.h"
#include "platform/x11/ImageWriter.h"
#include "platform/x11/ScreenPixmap.h"

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

using namespace amorella;
using namespace amorella::e2e;

namespace {

// Noise in colours the screen's depth holds exactly, so that it tells rows and bands
// apart at 16 bits too.
Surface Pattern(QSize size, uint32_t seed, const PixelLayout &layout)
{
    const uint32_t bits = layout.redMask | layout.greenMask | layout.blueMask;
    Surface surface(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            surface.setPixel(x, y, layout.toRgb32(noiseAt(x, y, seed) & bits));
    return surface;
}

struct Copy
{
    QSize surfaceSize;
    int x, y, w, h, sx, sy;
};

// Inside, across every edge, from before a surface's corner, and wholly off.
const std::vector<Copy> Writes = {
    {{200, 150}, 10, 20, 200, 150, 0, 0},     {{120, 90}, 580, 430, 120, 90, 0, 0},
    {{120, 90}, -50, -30, 120, 90, 0, 0},     {{300, 60}, 100, 300, 250, 60, 40, 0},
    {{80, 80}, 300, 100, 100, 100, -10, -20}, {{640, 40}, 0, 220, 640, 40, 0, 0},
    {{50, 50}, 700, 10, 50, 50, 0, 0},        {{3, 1}, 639, 479, 3, 1, 0, 0},
};
// Steps of a flight across and one down, each covering most of the one before, ending at
// the last one in the list.
std::vector<Copy> Flight(int x, int y, int dx, int dy, int steps)
{
    std::vector<Copy> flight;
    for (int i = 0; i < steps; ++i)
        flight.push_back({{120, 90}, x + i * dx, y + i * dy, 120, 90, 0, 0});
    return flight;
}

const std::vector<Copy> Reads = {
    {{660, 300}, 0, 0, 660, 300, -10, 100},
    {{200, 200}, 20, 30, 150, 100, 500, 400},
    {{100, 100}, 0, 0, 100, 100, 600, -40},
    {{64, 64}, -8, -8, 64, 64, 5, 5},
};

class Window
{
public:
    Window(xcb_connection_t *c, QSize size) : m_connection(c)
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_id = xcb_generate_id(c);
        const uint32_t values[] = {1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_id, screen->root, 0, 0, uint16_t(size.width()),
                          uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    }
    uint32_t id() const { return m_id; }
    void map()
    {
        xcb_map_window(m_connection, m_id);
        sync();
    }
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t *m_connection;
    uint32_t m_id = 0;
};

struct Case
{
    int depth;
    size_t sharedBytes; // 128 KiB: used round several times, and too small for some copies
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << "depth " << c.depth << ", " << c.sharedBytes << " bytes shared";
}

class ScreenPixmapTest : public XvfbTest, public testing::WithParamInterface<Case>
{
};

} // namespace

TEST_P(ScreenPixmapTest, CopiesAsTheMemoryScreenAndShowsWhatWasPresented)
{
    XvfbSession &s = startSession(640, 480, GetParam().depth);
    s.paintDesktop();
    const QImage desktop = s.grabScreen();

    xcb_connection_t *c = xcb_connect(s.displayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    Window window(c, s.size());
    {
        ScreenPixmap pixmap;
        // Taken before the window covers the screen, and shown as its background.
        ASSERT_TRUE(pixmap.capture(c, window.id(), GetParam().sharedBytes));
        EXPECT_EQ(pixmap.sendsThroughSharedMemory(), GetParam().sharedBytes > 0);
        EXPECT_EQ(pixmap.rect(), s.screenRect());
        pixmap.showOn(window.id());
        window.map();
        EXPECT_TRUE(sameImage(s.grabScreen(), desktop));

        ImageWriter probe;
        ASSERT_TRUE(probe.open(c, window.id()));
        const PixelLayout layout = probe.layout();
        probe.close();

        ScreenSurface model(desktop);
        uint32_t seed = 1;
        // Every other write that lies on the screen goes through the room the pixmap
        // lends, where it lends one.
        int rooms = 0;
        bool throughRoom = false;
        auto writeAll = [&](const std::vector<Copy> &writes) {
            for (const Copy &w : writes) {
                const Surface from = Pattern(w.surfaceSize, seed++, layout);
                const QRect area(w.x, w.y, w.w, w.h);
                throughRoom = !throughRoom;
                qsizetype stride = 0;
                uint32_t *room =
                    throughRoom && s.screenRect().contains(area) && w.sx >= 0 && w.sy >= 0
                        ? pixmap.beginWrite(area, stride)
                        : nullptr;
                if (room) {
                    for (int y = 0; y < w.h; ++y)
                        std::copy_n(from.scanLine(w.sy + y) + w.sx, w.w, room + y * stride);
                    pixmap.endWrite();
                    ++rooms;
                } else {
                    pixmap.write(w.x, w.y, w.w, w.h, from, w.sx, w.sy);
                }
                model.write(w.x, w.y, w.w, w.h, from, w.sx, w.sy);
            }
        };
        writeAll(Writes);
        writeAll(Flight(40, 300, 7, 0, 6));
        writeAll(Flight(450, 20, 0, -6, 5));
        for (const Copy &r : Reads) {
            Surface got = Pattern(r.surfaceSize, seed, layout);
            Surface expected = Pattern(r.surfaceSize, seed++, layout);
            pixmap.read(got, r.x, r.y, r.w, r.h, r.sx, r.sy);
            model.read(expected, r.x, r.y, r.w, r.h, r.sx, r.sy);
            EXPECT_TRUE(sameImage(got.image(), expected.image()))
                << "read of " << r.w << "x" << r.h << " at " << r.sx << "," << r.sy;
        }

        pixmap.present();
        window.sync();
        EXPECT_TRUE(sameImage(s.grabScreen(), model.image()));

        // Covered and uncovered, the window is repainted by the server alone.
        s.flashOverlay(QRect(100, 100, 300, 200), 0x00ff00);
        EXPECT_TRUE(s.waitForScreen(model.image()));

        // The last step of a flight is in the window only; told of the exposure, as the
        // saver's window is, the pixmap takes it and the window is painted right again.
        writeAll(Flight(200, 150, -5, 0, 4));
        pixmap.present();
        window.sync();
        EXPECT_TRUE(sameImage(s.grabScreen(), model.image()));
        s.flashOverlay(QRect(150, 120, 300, 200), 0x0000ff);
        pixmap.exposed();
        EXPECT_TRUE(s.waitForScreen(model.image()));
        // Only where the server's pixels are the program's own and shared memory holds them.
        if (GetParam().depth == 24 && GetParam().sharedBytes > 0)
            EXPECT_GT(rooms, 4);
        else
            EXPECT_EQ(rooms, 0);
        pixmap.release();
    }
    xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Transfers, ScreenPixmapTest,
                         testing::Values(Case{24, ScreenPixmap::SharedBytes}, Case{24, 128 << 10},
                                         Case{24, 0}, Case{16, ScreenPixmap::SharedBytes},
                                         Case{16, 0}),
                         [](const testing::TestParamInfo<Case> &param) {
                             const Case &c = param.param;
                             return "Depth" + std::to_string(c.depth) +
                                    (c.sharedBytes == 0
                                         ? std::string("Socket")
                                         : "Shared" + std::to_string(c.sharedBytes >> 10) + "K");
                         });
