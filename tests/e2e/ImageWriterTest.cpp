// What ImageWriter sends is what the window shows: each area at its place, clipped to its
// image and to the window.
#include "XvfbSession.h"

#include "platform/x11/ImageWriter.h"

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

using namespace amorella;
using namespace amorella::e2e;

namespace {

const QRect WindowArea(0, 40, 640, 400);

// Below 24 bits each channel is all or nothing, which every depth shows as it is.
QImage Pattern(QSize size, uint32_t seed, int depth)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            uint32_t h = noiseAt(x, y, seed);
            if (depth < 24)
                h = (h & 0x800000 ? 0xff0000 : 0) | (h & 0x8000 ? 0xff00 : 0) |
                    (h & 0x80 ? 0xff : 0);
            image.setPixel(x, y, 0xff000000u | h);
        }
    return image;
}

struct Put
{
    QSize imageSize;
    QRect area; // of the image, clipped to it
    QPoint to;  // in the window
};

// Large and small areas, in bands and in one request; some lie partly off their image
// (one before its top left corner) and one partly off the window.
const std::vector<Put> Puts = {
    {{640, 400}, {0, 0, 640, 400}, {0, 0}},      {{640, 400}, {10, 10, 50, 40}, {10, 10}},
    {{700, 450}, {0, 0, 700, 450}, {-30, -25}},  {{640, 400}, {0, 0, 640, 210}, {0, 190}},
    {{120, 90}, {80, 60, 100, 100}, {500, 300}}, {{640, 400}, {300, 0, 340, 400}, {0, 0}},
    {{640, 400}, {100, 20, 31, 77}, {5, 110}},   {{640, 400}, {7, 3, 1, 1}, {639, 399}},
    {{200, 100}, {-20, -10, 60, 50}, {400, 20}},
};

class Window
{
public:
    explicit Window(const std::string &display)
    {
        m_connection = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_id = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_id, screen->root,
                          int16_t(WindowArea.x()), int16_t(WindowArea.y()),
                          uint16_t(WindowArea.width()), uint16_t(WindowArea.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_id);
        sync();
    }
    ~Window() { xcb_disconnect(m_connection); }

    xcb_connection_t *connection() const { return m_connection; }
    uint32_t id() const { return m_id; }
    void sync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_id = 0;
};

// The same puts onto a black window, as the window should show them.
QImage Expected(int depth)
{
    QImage expected(WindowArea.size(), QImage::Format_RGB32);
    expected.fill(0xff000000u);
    QPainter painter(&expected);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    uint32_t seed = 1;
    for (const Put &put : Puts) {
        const QImage image = Pattern(put.imageSize, seed++, depth);
        const QRect area = put.area.intersected(image.rect());
        painter.drawImage(put.to + (area.topLeft() - put.area.topLeft()), image, area);
    }
    return expected;
}

} // namespace

class ImageWriterTest : public XvfbTest, public testing::WithParamInterface<int>
{
};

// At 24 bits the image's pixels are the server's own; at 16 they are packed, with padding
// at the end of odd rows, into a buffer each put reuses as earlier ones left it.
TEST_P(ImageWriterTest, PutsEachAreaInItsPlace)
{
    const int depth = GetParam();
    XvfbSession &s = startSession(640, 480, depth);
    Window window(s.displayName());
    {
        ImageWriter writer;
        ASSERT_TRUE(writer.open(window.connection(), window.id()));
        uint32_t seed = 1;
        for (const Put &put : Puts)
            writer.put(Pattern(put.imageSize, seed++, depth), put.area, put.to);
        writer.close();
    }
    window.sync();
    EXPECT_TRUE(sameImage(s.grabScreen().copy(WindowArea), Expected(depth)));
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageWriterTest, testing::Values(24, 16));
