// The scenes at the desktop's scale: at Xft.dpi 192 (or QT_SCALE_FACTOR 2) the actors are
// drawn twice as large as at 96, from the pictures made for that scale, in every kind of
// run.
#include "XvfbSession.h"
#include "engine/PictureSet.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <set>

using namespace amorella;
using namespace amorella::e2e;

namespace {

constexpr uint32_t kDesktop = 0xff204060u;

std::set<uint32_t> Colours(std::initializer_list<int> pictures, int scale)
{
    std::set<uint32_t> colours;
    for (int index : pictures) {
        const QImage picture = LoadPicture(index, scale);
        const QImage mask = LoadMask(index, scale);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (mask.pixel(x, y) == 0xff000000u)
                    colours.insert(picture.pixel(x, y));
    }
    return colours;
}

// Colours of the cupid at the scale that neither the heart nor the arrows have.
std::set<uint32_t> CupidOnlyColours(int scale)
{
    std::set<uint32_t> colours = Colours({6, 13, 14}, scale);
    for (uint32_t other : Colours({1, 2, 5, 7}, scale))
        colours.erase(other);
    colours.erase(kDesktop);
    return colours;
}

QRect BoundsOf(const QImage &image, const std::set<uint32_t> &colours)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (colours.count(line[x] | 0xff000000u))
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

// The cupid who shot the arrow, as his picture at the scale shows him: the box of his own
// colours.
QRect CupidBox(int scale)
{
    const QImage picture = LoadPicture(6, scale);
    const QImage mask = LoadMask(6, scale);
    QImage shown(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            shown.setPixel(x, y, mask.pixel(x, y) == 0xff000000u ? picture.pixel(x, y) : kDesktop);
    return BoundsOf(shown, CupidOnlyColours(scale));
}

enum class Run { Saver, Protected, Hosted };

struct ScaleCase
{
    const char *name;
    std::string resources;
    std::vector<std::string> env;
    Run run;
    int scale;
};

void PrintTo(const ScaleCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScaledScenesTest : public XvfbTest, public testing::WithParamInterface<ScaleCase>
{
protected:
    std::string hexId(XWindow window)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", window);
        return text;
    }

    // Starts the run over the plain desktop and watches the first scene's cupid: his box
    // once he is seen whole and of his own size, else an empty box. Landed cupids stay on
    // the screen, so only the first one can be measured alone; one who lands partly
    // beyond an edge never shows his whole box. The last box seen is kept in `seen` for
    // the message.
    QRect firstCupid(XvfbSession &s, const QImage &desktop, QRect &seen)
    {
        const ScaleCase &c = GetParam();
        std::vector<std::string> args{"/s"};
        XWindow host = 0;
        if (c.run == Run::Hosted) {
            host = s.mapForeignWindow(s.screenRect(), kDesktop & 0xffffff, true);
            s.setScreenshot(host, desktop);
            args = {"--window-id", hexId(host)};
        }
        Process &saver = s.launch(args, c.env);
        const std::set<uint32_t> colours = CupidOnlyColours(c.scale);
        const QSize wanted = CupidBox(c.scale).size();
        const QRect inside = s.screenRect().adjusted(1, 1, -1, -1);
        QRect box;
        // One look is enough: a starved run can stand still between drawing him anew and
        // taking the old one away, or while he flies in over an edge, but neither shows a
        // box of exactly his size inside the screen.
        const bool whole = waitUntil(
            [&] {
                const QImage screen = s.grabScreen();
                box = BoundsOf(screen, colours);
                if (!box.isEmpty()) {
                    seen = box;
                    seenScreen_ = screen;
                }
                return inside.contains(box) && box.size() == wanted;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(40));
        EXPECT_TRUE(saver.isRunning()) << saver.log();
        saver.kill();
        if (host)
            s.destroyWindow(host);
        EXPECT_TRUE(s.waitForScreen(desktop)) << "the run left something behind";
        return whole ? box : QRect();
    }

    QImage seenScreen_;
};

} // namespace

// The cupid is his picture at the run's scale, pixel for pixel in size; at 2x that is about
// twice as wide as at 1x.
TEST_P(ScaledScenesTest, ActorsAreDrawnAtTheDesktopsScale)
{
    const ScaleCase &c = GetParam();
    XvfbSession &s = startSession(1600, 1000);
    if (!c.resources.empty())
        s.mergeResources(c.resources);
    std::filesystem::create_directories(s.configDir() / "amorella");
    std::ofstream settings(s.configDir() / "amorella" / "CONTROL.INI");
    settings << "[Screen Saver.Quillmere]\nAmorella.Mode=0\nAmorella.Speed=20\n";
    if (c.run == Run::Protected)
        settings << "Password=" << EncodePassword(MakeVerifier("Secret").value()) << "\n";
    settings.close();
    XSetWindowBackground(s.display(), DefaultRootWindow(s.display()), kDesktop & 0xffffff);
    XClearWindow(s.display(), DefaultRootWindow(s.display()));
    XSync(s.display(), False);
    const QImage desktop = s.grabScreen();

    const QRect expected = CupidBox(c.scale);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_NEAR(double(expected.width()) / CupidBox(1).width(), c.scale, 0.05 * c.scale);
    // A cupid who lands partly beyond an edge is not measured: the run starts again.
    QRect cupid, seen;
    for (int attempt = 0; attempt < 6 && cupid.isEmpty() && !HasFailure(); ++attempt)
        cupid = firstCupid(s, desktop, seen);
    EXPECT_FALSE(cupid.isEmpty()) << saveArtifactImage(seenScreen_, "last-seen") << ": no cupid of "
                                  << expected.width() << "x" << expected.height()
                                  << " whole on the screen; last seen " << seen.width() << "x"
                                  << seen.height();
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledScenesTest,
    testing::Values(ScaleCase{"Dpi96", "", {}, Run::Saver, 1},
                    ScaleCase{"XftDpi192", "Xft.dpi: 192\n", {}, Run::Saver, 2},
                    ScaleCase{"XftDpi144", "Xft.dpi: 144\n", {}, Run::Saver, 2},
                    ScaleCase{"XftDpi192Protected", "Xft.dpi: 192\n", {}, Run::Protected, 2},
                    ScaleCase{
                        "QtScaleFactor2Protected", "", {"QT_SCALE_FACTOR=2"}, Run::Protected, 2},
                    ScaleCase{"Dpi96Protected", "", {}, Run::Protected, 1},
                    ScaleCase{"XftDpi192Hosted", "Xft.dpi: 192\n", {}, Run::Hosted, 2}),
    [](const testing::TestParamInfo<ScaleCase> &c) { return std::string(c.param.name); });
