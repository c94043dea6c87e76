// The scenes at the desktop's scale: at Xft.dpi 192 (or QT_SCALE_FACTOR 2) the actors are
// drawn twice as large as at 96, from the pictures made for that scale, in every kind of
// run.
#include "XvfbSession.h"
#include "engine/PictureSet.h"
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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

// The boxes of the groups of those colours on the screen, one per actor where actors stand
// apart. The screen is looked at in cells of `cell` pixels; cells that touch, corners too,
// are one group, so gaps inside an actor narrower than a cell do not split him.
std::vector<QRect> GroupsOf(const QImage &image, const std::set<uint32_t> &colours, int cell)
{
    const std::vector<uint32_t> wanted(colours.begin(), colours.end());
    const int columns = (image.width() + cell - 1) / cell,
              rows = (image.height() + cell - 1) / cell;
    std::vector<QRect> cells(size_t(columns) * rows);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (std::binary_search(wanted.begin(), wanted.end(), line[x] | 0xff000000u))
                cells[size_t(y / cell) * columns + x / cell] |= QRect(x, y, 1, 1);
    }
    std::vector<QRect> groups;
    std::vector<bool> taken(cells.size());
    for (size_t first = 0; first < cells.size(); ++first) {
        if (taken[first] || cells[first].isEmpty())
            continue;
        QRect group;
        std::vector<size_t> open{first};
        taken[first] = true;
        while (!open.empty()) {
            const size_t at = open.back();
            open.pop_back();
            group |= cells[at];
            const int column = int(at % columns), row = int(at / columns);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int c = column + dx, r = row + dy;
                    if (c < 0 || r < 0 || c >= columns || r >= rows)
                        continue;
                    const size_t next = size_t(r) * columns + c;
                    if (!taken[next] && !cells[next].isEmpty()) {
                        taken[next] = true;
                        open.push_back(next);
                    }
                }
        }
        groups.push_back(group);
    }
    return groups;
}

// The cupid who shot the arrow, as his picture at the scale shows him over the desktop.
QImage ShownCupid(int scale)
{
    const QImage picture = LoadPicture(6, scale);
    const QImage mask = LoadMask(6, scale);
    QImage shown(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            shown.setPixel(x, y, mask.pixel(x, y) == 0xff000000u ? picture.pixel(x, y) : kDesktop);
    return shown;
}

// His box: that of his own colours.
QRect CupidBox(int scale)
{
    return BoundsOf(ShownCupid(scale), CupidOnlyColours(scale));
}

// Wide enough to bridge the gaps between his own colours, narrower than the desktop
// between two cupids who stand apart.
int CellFor(int scale)
{
    return 8 * scale;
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

    // Starts the run over the plain desktop and watches its cupids: the box of one once he
    // is seen whole and of his own size, else an empty box. Landed cupids stay, so one
    // look shows him even when the run draws faster than the test looks; one who lands
    // partly beyond an edge, or over another, never shows his box. The sizes of the groups
    // last seen are kept in `seen` for the message.
    QRect wholeCupid(XvfbSession &s, const QImage &desktop, std::string &seen)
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
        QRect found;
        // A starved run can stand still between drawing him anew and taking the old one
        // away, or while he flies in over an edge, but neither shows a box of exactly his
        // size inside the screen.
        const bool whole = waitUntil(
            [&] {
                const QImage screen = s.grabScreen();
                const std::vector<QRect> groups = GroupsOf(screen, colours, CellFor(c.scale));
                if (groups.empty())
                    return false;
                seen.clear();
                seenScreen_ = screen;
                for (const QRect &group : groups) {
                    seen +=
                        " " + std::to_string(group.width()) + "x" + std::to_string(group.height());
                    if (inside.contains(group) && group.size() == wanted)
                        found = group;
                }
                return !found.isEmpty();
            },
            std::chrono::seconds(10), std::chrono::milliseconds(40));
        EXPECT_TRUE(saver.isRunning()) << saver.log();
        saver.kill();
        if (host)
            s.destroyWindow(host);
        EXPECT_TRUE(s.waitForScreen(desktop)) << "the run left something behind";
        return whole ? found : QRect();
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
    // The cells hold him together as one group, or no group could ever be his size.
    const std::vector<QRect> alone =
        GroupsOf(ShownCupid(c.scale), CupidOnlyColours(c.scale), CellFor(c.scale));
    ASSERT_EQ(alone, std::vector<QRect>{expected});
    // A run whose cupids all land partly beyond an edge is not measured: it starts again.
    QRect cupid;
    std::string seen;
    for (int attempt = 0; attempt < 4 && cupid.isEmpty() && !HasFailure(); ++attempt)
        cupid = wholeCupid(s, desktop, seen);
    EXPECT_FALSE(cupid.isEmpty()) << saveArtifactImage(seenScreen_, "last-seen") << ": no cupid of "
                                  << expected.width() << "x" << expected.height()
                                  << " whole on the screen; last seen:" << seen;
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
