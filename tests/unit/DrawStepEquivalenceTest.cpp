// The single-pass drawing step against the four blits it replaces: the same screen,
// work and save pixels, and the same areas reported to the screen, for random steps, on a
// screen in memory and on one that keeps its pixels away and lends room for each write.
#include "EngineFixture.h"
#include "engine/DrawStep.h"
#include "engine/Frames.h"
#include "engine/PictureSet.h"
#include "platform/pixels/Blit.h"

#include <cstring>
#include <random>

using namespace amorella;
using namespace amorella::test;

namespace {

// The step exactly as the blits draw it.
void ReferenceStep(Surface &screen, Surface &work, int16_t index, int wx, int wy, int ww, int wh,
                   int sx, int sy, int dx, int dy, int frame)
{
    EngineState &engine = Engine();
    const Actor &actor = engine.ActorTable[index];
    BitBlt(work, 0, 0, ww, wh, *engine.hdcSave, sx, sy, SRCCOPY);
    if (const Surface *mask = actor.frameMaskDc[frame])
        BitBlt(work, dx, dy, actor.width, actor.height, *mask, 0, 0, SRCAND);
    if (const Surface *picture = actor.frameDc[frame])
        BitBlt(work, dx, dy, actor.width, actor.height, *picture, 0, 0, SRCINVERT);
    BitBlt(screen, wx, wy, ww, wh, work, 0, 0, SRCCOPY);
    if (!QRect(wx, wy, ww, wh).intersects(screen.rect()))
        screen.written(QRect());
}

// Masks in every shade with runs of each kind and every length, so the short cuts for
// covered and clear stretches meet their edges everywhere: black masks, white ones over
// black pictures, and white or any others over any picture. Sizes are a pixel or so off the
// built-in ones, masks and pictures apart, so that the AND and XOR blits clip apart and a frame may
// be smaller than its actor's box.
QImage NoisyPicture(int index, bool mask, QSize size)
{
    if (size.isEmpty())
        return {};
    const QSize pictureSize = size - QSize(index % 2, index / 2 % 2);
    const QSize maskSize = size + QSize(index % 3 - 1, index / 3 % 3 - 1);
    const QSize both = pictureSize.expandedTo(maskSize);
    std::mt19937 generator(static_cast<uint32_t>(index) * 7919u + 1u);
    QImage masks(both, QImage::Format_RGB32), pictures(both, QImage::Format_RGB32);
    for (int y = 0; y < both.height(); ++y) {
        auto *m = reinterpret_cast<uint32_t *>(masks.scanLine(y));
        auto *p = reinterpret_cast<uint32_t *>(pictures.scanLine(y));
        for (int x = 0; x < both.width();) {
            const int kind = static_cast<int>(generator() % 4);
            const int length = 1 + static_cast<int>(generator() % 40);
            for (int end = std::min(both.width(), x + length); x < end; ++x) {
                const uint32_t noise = generator();
                m[x] = kind == 0 ? 0xff000000u : kind == 2 ? noise : 0xffffffffu;
                p[x] = kind == 1 ? 0xff000000u : generator();
            }
        }
    }
    return mask ? masks.copy(QRect(QPoint(), maskSize))
                : pictures.copy(QRect(QPoint(), pictureSize));
}

void Noise(Surface &surface, std::mt19937 &generator)
{
    for (int y = 0; y < surface.height(); ++y) {
        uint32_t *row = surface.scanLine(y);
        for (int x = 0; x < surface.width(); ++x)
            row[x] = generator() | 0xff000000u;
    }
}

struct Case
{
    const char *name;
    QSize screen;
    bool builtIn; // the real pictures, else the noisy ones
    uint32_t seed;
    bool keptAway = false;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class DrawStepEquivalence : public EngineTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const Case &c = GetParam();
        if (c.builtIn)
            prepare([](int i, bool mask) { return mask ? LoadMask(i) : LoadPicture(i); }, c.screen);
        else
            prepare([](int i, bool mask) { return NoisyPicture(i, mask, PictureSize(i)); },
                    c.screen);
    }

    struct State
    {
        QImage screen, work, save;
        std::vector<QRect> writes;
    };

    State capture() const
    {
        std::vector<QRect> areas;
        for (const auto &w : screen->writes)
            areas.push_back(w.area);
        // Shallow copies: the next write to a surface gives it pixels of its own.
        return {screen->image(), Engine().picWorkArea.image(), Engine().picSaveBackground.image(),
                areas};
    }

    void restore(const State &s)
    {
        screen->paintImage() = s.screen;
        Engine().picWorkArea.paintImage() = s.work;
        Engine().picSaveBackground.paintImage() = s.save;
        screen->writes.clear();
    }
};

// The first differing pixel, for the failure message. Byte for byte: QImage's own
// comparison and pixel() pass over the alpha byte of RGB32 images.
std::string FirstDifference(const QImage &want, const QImage &got)
{
    if (want.size() != got.size())
        return "size";
    for (int y = 0; y < want.height(); ++y) {
        const auto *w = reinterpret_cast<const uint32_t *>(want.constScanLine(y));
        const auto *g = reinterpret_cast<const uint32_t *>(got.constScanLine(y));
        if (std::memcmp(w, g, size_t(want.width()) * 4) == 0)
            continue;
        for (int x = 0; x < want.width(); ++x)
            if (w[x] != g[x])
                return QStringLiteral("(%1, %2): %3 wanted, %4 drawn")
                    .arg(x)
                    .arg(y)
                    .arg(w[x], 8, 16, QLatin1Char('0'))
                    .arg(g[x], 8, 16, QLatin1Char('0'))
                    .toStdString();
    }
    return {};
}

TEST_P(DrawStepEquivalence, MatchesTheFourBlitsPixelForPixel)
{
    const Case &c = GetParam();
    EngineState &engine = Engine();
    std::mt19937 generator(c.seed);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(generator);
    };
    Noise(*screen, generator);
    Noise(engine.picWorkArea, generator);
    Noise(engine.picSaveBackground, generator);
    const int sw = c.screen.width(), sh = c.screen.height();
    const int saveW = engine.picSaveBackground.width(), saveH = engine.picSaveBackground.height();

    for (int step = 0; step < 300; ++step) {
        const auto index = static_cast<int16_t>(uniform(HEART, VILLAIN));
        const Actor &actor = engine.ActorTable[index];
        const bool faceRight = uniform(0, 1) == 1;
        ASSERT_TRUE(LoadFrames(index, faceRight));
        const int frame = uniform(0, actor.lastFrame);
        // Now and then a frame is drawn on between steps, as a mirror does.
        if (uniform(0, 9) == 0) {
            Surface *held = uniform(0, 1) ? actor.frameDc[frame] : actor.frameMaskDc[frame];
            BitBlt(*held, uniform(0, 40), uniform(0, 40), 30, 20, engine.picSaveBackground,
                   uniform(0, saveW - 30), uniform(0, saveH - 20), SRCCOPY);
        }
        // Mostly steps as the flights make them, the rest anywhere: off every edge of the
        // screen and of the save surface, offsets outside the work rectangle.
        const int s = uniform(0, 120);
        const bool across = uniform(0, 1) == 1;
        int ww = actor.width + (across ? s : 0), wh = actor.height + (across ? 0 : s);
        int dx = across && uniform(0, 1) ? s : 0, dy = !across && uniform(0, 1) ? s : 0;
        int wx = uniform(-ww - 10, sw + 10), wy = uniform(-wh - 10, sh + 10);
        int sx = uniform(-60, saveW - ww + 60), sy = uniform(-60, saveH - wh + 60);
        if (uniform(0, 4) == 0) {
            ww = uniform(-5, engine.picWorkArea.width() + 20);
            wh = uniform(-5, engine.picWorkArea.height() + 20);
            dx = uniform(-actor.width - 10, ww + 10);
            dy = uniform(-actor.height - 10, wh + 10);
            sx = uniform(-saveW / 2, saveW);
            sy = uniform(-saveH / 2, saveH);
        }

        // Now and then the save strip is the work surface itself: the blits' order then
        // decides what is read.
        engine.hdcSave = uniform(0, 7) == 0 ? &engine.picWorkArea : &engine.picSaveBackground;

        screen->writes.clear();
        const State before = capture();
        screen->keptAway = false;
        ReferenceStep(*screen, *engine.hdcWork, index, wx, wy, ww, wh, sx, sy, dx, dy, frame);
        const State want = capture();
        restore(before);
        screen->keptAway = c.keptAway;
        DrawStep(index, wx, wy, ww, wh, sx, sy, dx, dy, frame);
        const State shown = capture();
        // The work surface as anything but the next step finds it.
        SettleWork();
        const State got = capture();
        ASSERT_EQ(FirstDifference(shown.screen, got.screen), "") << "settling drew on the screen";

        const auto where = QStringLiteral("step %1: actor %2 frame %3 at (%4, %5) %6 x %7 from "
                                          "(%8, %9), box at (%10, %11)")
                               .arg(step)
                               .arg(index)
                               .arg(frame)
                               .arg(wx)
                               .arg(wy)
                               .arg(ww)
                               .arg(wh)
                               .arg(sx)
                               .arg(sy)
                               .arg(dx)
                               .arg(dy)
                               .toStdString();
        ASSERT_EQ(got.writes, want.writes) << where;
        ASSERT_EQ(FirstDifference(want.screen, got.screen), "") << "screen, " << where;
        ASSERT_EQ(FirstDifference(want.work, got.work), "") << "work, " << where;
        ASSERT_EQ(FirstDifference(want.save, got.save), "") << "save, " << where;
    }
    if (c.keptAway) {
        EXPECT_GT(screen->roomsUsed, 50);
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case> &c)
{
    return c.param.name;
}

// Steps one after another as a flight makes them, moving along the strip into and out of
// the save surface's edges, nothing settled between them: each shows what the blits show,
// and the work surface, settled before the next flight's frames, is theirs.
TEST_P(DrawStepEquivalence, SuccessiveStepsShowWhatTheBlitsShow)
{
    const Case &c = GetParam();
    EngineState &engine = Engine();
    std::mt19937 generator(c.seed + 100);
    auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(generator);
    };
    Noise(*screen, generator);
    Noise(engine.picWorkArea, generator);
    Noise(engine.picSaveBackground, generator);
    Surface blitScreen(screen->image().copy()), blitWork(engine.picWorkArea.image().copy());
    const int sw = c.screen.width(), sh = c.screen.height();
    const int saveW = engine.picSaveBackground.width(), saveH = engine.picSaveBackground.height();
    screen->keptAway = c.keptAway;

    for (int flight = 0; flight < 30; ++flight) {
        const auto index = static_cast<int16_t>(uniform(HEART, VILLAIN));
        const Actor &actor = engine.ActorTable[index];
        ASSERT_TRUE(LoadFrames(index, uniform(0, 1) == 1));
        ASSERT_EQ(FirstDifference(blitWork.image(), engine.picWorkArea.image()), "")
            << "work before flight " << flight;
        const int s = uniform(1, 60) * (uniform(0, 1) ? 1 : -1);
        const bool across = uniform(0, 1) == 1;
        const int ww = actor.width + (across ? std::abs(s) : 0);
        const int wh = actor.height + (across ? 0 : std::abs(s));
        const int dx = across && s > 0 ? s : 0, dy = !across && s > 0 ? s : 0;
        int wx = uniform(-ww, sw), wy = uniform(-wh, sh);
        int sx = uniform(-ww, saveW), sy = uniform(-wh, saveH);
        for (int step = 0; step < 16; ++step) {
            const int frame = step % (actor.lastFrame + 1);
            DrawStep(index, wx, wy, ww, wh, sx, sy, dx, dy, frame);
            ReferenceStep(blitScreen, blitWork, index, wx, wy, ww, wh, sx, sy, dx, dy, frame);
            ASSERT_EQ(FirstDifference(blitScreen.image(), screen->image()), "")
                << "flight " << flight << " step " << step << " from (" << sx << ", " << sy << ") "
                << ww << " x " << wh;
            (across ? wx : wy) += s;
            (across ? sx : sy) += s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, DrawStepEquivalence,
                         ::testing::Values(Case{"SmallScreenBuiltIn", {320, 200}, true, 11},
                                           Case{"SmallScreenNoisy", {320, 200}, false, 12},
                                           Case{"NormalScreenBuiltIn", {1280, 800}, true, 13},
                                           Case{"NormalScreenNoisy", {1280, 800}, false, 14},
                                           Case{"KeptAwayBuiltIn", {1280, 800}, true, 15, true},
                                           Case{"KeptAwayNoisy", {320, 200}, false, 16, true}),
                         CaseName);

} // namespace
