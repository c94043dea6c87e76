#include "EngineFixture.h"
#include "engine/Scenes.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace amorella;
using namespace amorella::test;

namespace {

// Where a picture of this size lets the background through: a frame round the edge and
// a scattering of blocks inside, the same on both sides so that mirroring keeps it.
bool Transparent(QSize size, int x, int y)
{
    const int across = std::min(x, size.width() - 1 - x);
    const int down = std::min(y, size.height() - 1 - y);
    return across < 6 || down < 6 || (across / 8 + down / 8) % 3 == 0;
}

// Pictures that show what is under their transparent parts, unlike the solid ones.
QImage HoledPicture(int index, bool mask, QSize size)
{
    QImage image = SyntheticPicture(index, mask, size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (Transparent(size, x, y))
                image.setPixel(x, y, mask ? 0xffffffffu : 0xff000000u);
    return image;
}

class FlightTest : public EngineTest
{
protected:
    struct Screen
    {
        QSize size;
        int scenes;
        uint32_t seed;
        // Draws that start the run, before the generator takes over.
        std::deque<float> script;
        // Device pixels to the logical one; the pictures are as much larger.
        int scale = 1;
    };

    void run(const Screen &c)
    {
        prepare(
            [scale = c.scale](int index, bool mask) {
                return HoledPicture(index, mask, PictureSize(index) * scale);
            },
            c.size);
        Engine().Scale = int16_t(c.scale);
        std::mt19937 generator(c.seed);
        std::deque<float> script = c.script;
        SetRandomSource([&] {
            if (!script.empty()) {
                const float r = script.front();
                script.pop_front();
                return r;
            }
            return static_cast<float>(generator() >> 8) / 16777216.0f;
        });
        before = screen->image();
        Engine().flightLanded = [this](int16_t actor, const QRect &box) {
            check(actor, box);
            before = screen->image();
            screen->writes.clear();
            ++flight;
        };
        static const int16_t speeds[] = {5, 37, 64, 100, 13};
        for (scene = 0; scene < c.scenes && !failed; ++scene) {
            Shared().Speed = speeds[scene % 5];
            if (scene % 2 == 0)
                RocketScene();
            else
                CupidScene();
        }
        Engine().flightLanded = nullptr;
        SetRandomSource({});
    }

    // Against the screen as the flight found it: nothing changed outside the box or under
    // its transparent parts, and the rest shows one of the actor's own pictures.
    void check(int16_t index, const QRect &box)
    {
        const Actor &actor = Engine().ActorTable[index];
        // A child stays in its last frame; an actor without one in any of its frames.
        const bool child = index == EXPLOSION || index == STUCK_ARROW || index == CUPID;
        std::set<uint32_t> own;
        for (int k = child ? actor.lastFrame : 0; k <= actor.lastFrame; ++k) {
            own.insert(LeftColour(actor.framePicture[k]));
            own.insert(RightColour(actor.framePicture[k]));
        }
        const QSize size(actor.width, actor.height);
        const int width = screen->width();
        const QRect inside = box.intersected(screen->rect());
        for (int y = 0; y < screen->height(); ++y) {
            const auto *now = screen->scanLine(y);
            const auto *was = reinterpret_cast<const uint32_t *>(before.constScanLine(y));
            if (!inside.isEmpty() && y >= inside.top() && y <= inside.bottom()) {
                for (int x = 0; x < width; ++x) {
                    const bool opaque =
                        box.contains(x, y) && !Transparent(size, x - box.x(), y - box.y());
                    if (opaque ? own.count(now[x]) == 0 : now[x] != was[x])
                        return fail(index, box, x, y, opaque);
                }
            } else if (std::memcmp(now, was, size_t(width) * sizeof(uint32_t)) != 0) {
                const int x = int(std::mismatch(now, now + width, was).first - now);
                return fail(index, box, x, y, false);
            }
        }
    }

    void fail(int16_t index, const QRect &box, int x, int y, bool opaque)
    {
        failed = true;
        ADD_FAILURE() << "scene " << scene << " (speed " << Shared().Speed << "), flight " << flight
                      << ": actor " << index << " landed at " << box.x() << "," << box.y()
                      << "; pixel " << x << "," << y
                      << (opaque ? " is not the actor's" : " changed") << " (heart "
                      << Engine().HeartX << "," << Engine().HeartY << ", shooter "
                      << Engine().ShooterX << "," << Engine().ShooterY << ")";
    }

    QImage before;
    int scene = 0, flight = 0;
    bool failed = false;
};

} // namespace

TEST_F(FlightTest, EveryFlightLeavesOnlyItsOwnPicture)
{
    const Screen screens[] = {
        // First a rocket scene whose heart stops at x 10 with the villain at the right
        // edge: the rocket stops at 30, so its explosion's box starts beyond the left edge
        // while the rocket itself starts near the right one.
        {{1024, 768},
         60,
         1,
         {EdgeDraw(FROM_LEFT), 10.2f / 824, 0.5f, 1000.2f / 1024, EdgeDraw(FROM_RIGHT)}},
        {{1920, 1080}, 30, 2, {}},
        // Screens smaller than the boxes of the larger actors.
        {{320, 200}, 200, 3, {}},
        {{100, 100}, 200, 4, {}},
        // At scale 2: every length doubled, the random spots still on the logical screen;
        // the first scene as on the 1024x768 screen above.
        {{2048, 1536},
         20,
         5,
         {EdgeDraw(FROM_LEFT), 10.2f / 824, 0.5f, 1000.2f / 1024, EdgeDraw(FROM_RIGHT)},
         2},
        {{1920, 1080}, 30, 6, {}, 2},
        {{3840, 2160}, 12, 7, {}, 2},
        {{640, 400}, 100, 8, {}, 2},
        // A width that is no whole number of logical pixels.
        {{1921, 1081}, 20, 9, {}, 2},
        {{2400, 1500}, 10, 10, {}, 3},
    };
    for (const Screen &c : screens) {
        SCOPED_TRACE(testing::Message()
                     << c.size.width() << "x" << c.size.height() << " at " << c.scale << "x");
        flight = 0;
        failed = false;
        run(c);
        if (!failed) {
            EXPECT_EQ(flight, c.scenes * 3) << "every scene has three flights";
        }
    }
}
