#pragma once

#include "TestApplication.h"
#include "core/SharedState.h"
#include "engine/ActorTable.h"
#include "engine/EngineState.h"
#include "platform/base/Random.h"
#include "platform/base/TickCount.h"
#include "platform/loop/FramePacer.h"
#include "platform/pixels/ScreenSurface.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace amorella::test {

// Picture sizes of the built-in set, by index.
inline QSize PictureSize(int index)
{
    static const QSize sizes[] = {{104, 104}, {104, 104}, {104, 104}, {120, 50},  {120, 50},
                                  {75, 16},   {220, 162}, {75, 16},   {260, 260}, {260, 260},
                                  {260, 260}, {260, 260}, {260, 260}, {220, 162}, {220, 162},
                                  {212, 142}, {212, 142}};
    return index >= 0 && index < 17 ? sizes[index] : QSize();
}

// A colour that tells picture, frame and half apart: the left half of picture i is
// LeftColour(i), the right half RightColour(i), so a mirrored copy shows at once.
inline uint32_t LeftColour(int index)
{
    return 0xff000000u | static_cast<uint32_t>(index + 1) << 18 | 0x4000u | 0x11u;
}
inline uint32_t RightColour(int index)
{
    return 0xff000000u | static_cast<uint32_t>(index + 1) << 18 | 0x8000u | 0x22u;
}

inline bool IsLeftHalf(uint32_t pixel)
{
    return (pixel & 0xffffu) == 0x4011u;
}
inline bool IsRightHalf(uint32_t pixel)
{
    return (pixel & 0xffffu) == 0x8022u;
}

// Solid pictures with masks that cover their whole box.
inline QImage SyntheticPicture(int index, bool mask, QSize size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           mask ? 0xff000000u
                                : (x < size.width() / 2 ? LeftColour(index) : RightColour(index)));
    return image;
}

inline uint32_t Background(int x, int y)
{
    return 0xff000000u | static_cast<uint32_t>((x * 7 + y * 13) & 0xff) << 16 |
           static_cast<uint32_t>(x & 0xff) << 8 | static_cast<uint32_t>(y & 0xff);
}

// The screen: every write is recorded with the pixel at a chosen offset inside it.
class RecordingScreen : public ScreenSurface
{
public:
    using ScreenSurface::ScreenSurface;
    struct Write
    {
        QRect area;
        uint32_t sample;
    };
    void written(const QRect &area) override
    {
        ScreenSurface::written(area);
        if (area.isEmpty())
            return; // a step off the screen
        const QPoint at = area.topLeft() + sampleOffset;
        writes.push_back({area, rect().contains(at) ? pixel(at.x(), at.y()) : 0u});
    }
    // Kept away, the pixels are out of the drawing step's reach as the X server's are; a
    // write then goes through a room of junk first, refused for every third one.
    Surface *pixels() override { return keptAway ? nullptr : this; }
    uint32_t *beginWrite(const QRect &area, qsizetype &stride) override
    {
        if (!keptAway || (area.x() + area.y()) % 3 == 0)
            return nullptr;
        room.assign(size_t(area.width()) * size_t(area.height()), 0x5a5a5a5au);
        roomArea = area;
        stride = area.width();
        return room.data();
    }
    void endWrite() override
    {
        for (int y = 0; y < roomArea.height(); ++y)
            std::copy_n(room.data() + y * roomArea.width(), roomArea.width(),
                        scanLine(roomArea.y() + y) + roomArea.x());
        written(roomArea);
        ++roomsUsed;
    }
    std::vector<Write> writes;
    QPoint sampleOffset{0, 0};
    bool keptAway = false;
    std::vector<uint32_t> room;
    QRect roomArea;
    int roomsUsed = 0;
};

class EngineTest : public ::testing::Test
{
protected:
    static constexpr int Width = 800, Height = 600;

    void SetUp() override
    {
        EnsureGuiApplication();
        FramePacer::reset();
        FramePacer::instance().setFrameInterval(std::chrono::microseconds(1));
        ResetSharedState();
        ResetEngine();
        Shared().ScreenWidth = Width;
        Shared().ScreenHeight = Height;
        Shared().Speed = 5;
        SetTickSource([this] { return tick += 1; });
        SetRandomSource([this] {
            EXPECT_FALSE(randoms.empty()) << "more random draws than scripted";
            if (randoms.empty())
                return 0.5f;
            const float r = randoms.front();
            randoms.pop_front();
            return r;
        });
        prepare(
            [](int index, bool mask) { return SyntheticPicture(index, mask, PictureSize(index)); });
    }

    void TearDown() override
    {
        SetTickSource({});
        SetRandomSource({});
        ResetEngine();
        FramePacer::reset();
    }

    // What the driver does before the first scene, on a screen of the given size.
    void prepare(const PictureSource &source, QSize size = {Width, Height})
    {
        ResetEngine();
        Shared().ScreenWidth = static_cast<int16_t>(size.width());
        Shared().ScreenHeight = static_cast<int16_t>(size.height());
        LoadBitmapHolder(source);
        InitActors();
        screen = std::make_unique<RecordingScreen>(size.width(), size.height());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                screen->scanLine(y)[x] = Background(x, y);
        screen->writes.clear();
        EngineState &engine = Engine();
        engine.hdcScreen = screen.get();
        engine.hdcWork = &engine.picWorkArea;
        engine.hdcSave = &engine.picSaveBackground;
        CreateHolders();
    }

    // The r for picking an edge with 1 + Int(4 r).
    static float EdgeDraw(int edge) { return (static_cast<float>(edge) - 1.0f) / 4.0f + 0.1f; }

    // Pixels that differ from the background, outside the given boxes.
    int changedOutside(const std::vector<QRect> &boxes) const
    {
        int changed = 0;
        for (int y = 0; y < screen->height(); ++y)
            for (int x = 0; x < screen->width(); ++x) {
                bool inside = false;
                for (const QRect &box : boxes)
                    inside = inside || box.contains(x, y);
                if (!inside && screen->pixel(x, y) != Background(x, y))
                    ++changed;
            }
        return changed;
    }

    uint32_t tick = 1000;
    std::deque<float> randoms;
    std::unique_ptr<RecordingScreen> screen;
};

} // namespace amorella::test
