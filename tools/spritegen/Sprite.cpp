/*
 * Turns an SVG drawing into a palette picture with a mask, or into a smooth icon, and can lay such
 * a pair over a background. Both kinds start in render, which returns a null image with *error set
 * when the drawing is unusable. MakeSprite then divides the pixels at half opacity, chooses
 * colours from the covered ones and writes indexes. Colour index 0 stays under every white mask
 * pixel, because Composite ORs the colour in and anything but black would tint the background.
 */
#include "Sprite.h"

#include "Include.h"
#include "Quantize.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <map>

namespace spritegen {
namespace {

// Drawn colours this dark are the artwork's black: outlines, the arrow's shaft.
constexpr int kBlackLevel = 40;
// The mask knows no partial cover: alpha 128 belongs to the sprite, 127 to the screen.
constexpr int kOpaqueAlpha = 128;

bool isBlack(QRgb c)
{
    // The brightest channel decides, so a deep blue of (0, 0, 60) stays a colour while (39, 39,
    // 39) is black.
    return std::max({qRed(c), qGreen(c), qBlue(c)}) < kBlackLevel;
}

// The standard 16-colour palette, so 4-bit masks look like any other 16-colour bitmap.
const std::vector<QRgb> kVgaPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// Colours that fill whole areas rather than edges: the pixel and its four neighbours
// alike. Most used first; a colour needs a few such pixels to count.
std::vector<QRgb> flatColours(const QImage &image)
{
    constexpr int kMinimumPixels = 4;
    std::map<QRgb, int> count;
    // The border is left out because its pixels lack a neighbour; an image less than 3 pixels wide
    // or high has no flat colours.
    for (int y = 1; y + 1 < image.height(); ++y) {
        for (int x = 1; x + 1 < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Soft edges are blends rather than colours of the artwork, and black has a palette
            // entry of its own.
            if (qAlpha(p) < 255 || isBlack(p))
                continue;
            if (image.pixel(x - 1, y) == p && image.pixel(x + 1, y) == p &&
                image.pixel(x, y - 1) == p && image.pixel(x, y + 1) == p)
                ++count[p];
        }
    }
    std::vector<std::pair<int, QRgb>> order;
    for (const auto &[colour, n] : count)
        if (n >= kMinimumPixels)
            order.emplace_back(-n, colour);
    // Counts are stored negated, so 9 and 4 sort as -9 and -4, the most used first. Equal counts
    // fall back on the colour value, which keeps the order the same from run to run.
    std::sort(order.begin(), order.end());
    std::vector<QRgb> flat;
    for (const auto &entry : order)
        flat.push_back(entry.second | 0xff000000u);
    return flat;
}

// The SVG, which must be drawn at width x height when exactSize is set, into an image of
// scale times that size.
QImage render(const QString &svgPath, int width, int height, bool exactSize, QString *error,
              int scale = 1)
{
    const QByteArray svg = IncludeParts(svgPath, error);
    if (svg.isEmpty())
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        *error = QStringLiteral("%1: not a usable SVG file").arg(svgPath);
        return {};
    }
    // Drawn at its own size, so that the artwork's pixels are the bitmap's pixels.
    if (exactSize && renderer.defaultSize() != QSize(width, height)) {
        *error = QStringLiteral("%1: drawn at %2x%3, wanted %4x%5")
                     .arg(svgPath)
                     .arg(renderer.defaultSize().width())
                     .arg(renderer.defaultSize().height())
                     .arg(width)
                     .arg(height);
        return {};
    }
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and whatever the drawing leaves bare must read as
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, width * scale, height * scale));
    painter.end();
    // Undoes the premultiplying, so that colour can be judged apart from alpha: half-transparent
    // pure red is held as red 128 and reads back as about 255.
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

Sprite MakeSprite(const QString &svgPath, int drawnWidth, int drawnHeight, int maskBits,
                  QString *error, int scale)
{
    const QImage image = render(svgPath, drawnWidth, drawnHeight, true, error, scale);
    if (image.isNull())
        return {};
    const int width = image.width(), height = image.height();

    std::vector<QRgb> drawn;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) >= kOpaqueAlpha && !isBlack(p))
                drawn.push_back(p);
        }
    }
    // Black takes entry 0, which leaves 15 of the 16 for the artwork.
    std::vector<QRgb> palette{qRgb(0, 0, 0)};
    for (QRgb c : ChoosePalette(drawn, flatColours(image), 15))
        palette.push_back(c);
    // The count is taken before the padding. With three colours chosen it is 4, and entries 4 to
    // 15 are filler that the search below must not see. Without the filler, black plus one colour
    // would make bitsPerPixel report 1.
    const int used = int(palette.size());
    palette.resize(16, qRgb(0, 0, 0));
    const std::vector<QRgb> choices(palette.begin(), palette.begin() + used);

    Sprite sprite;
    // Both pictures start out as an empty sprite, black under a white mask, and the loop changes
    // just the covered pixels.
    sprite.colour = {width, height, palette, std::vector<uint8_t>(size_t(width * height), 0)};
    // The index of white in either mask palette, the last entry of each.
    const uint8_t white = maskBits == 1 ? 1 : 15;
    sprite.mask = {width, height,
                   maskBits == 1 ? std::vector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                 : kVgaPalette,
                   std::vector<uint8_t>(size_t(width * height), white)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < kOpaqueAlpha)
                continue;
            sprite.mask.at(x, y) = 0;
            // The search skips entry 0, so a dark colour cannot turn into outline black. Pixels
            // that are black keep the 0 they started with.
            if (!isBlack(p))
                sprite.colour.at(x, y) = uint8_t(NearestColour(choices, p, 1));
        }
    }
    return sprite;
}

QImage RenderIcon(const QString &svgPath, int size, QString *error)
{
    // The drawing's own size is not checked here, so one that is not square gets stretched to fit.
    return render(svgPath, size, size, false, error);
}

// The mask is read at the colour picture's coordinates and must be at least as large. Parts that
// fall outside the background are skipped, so the position may be negative.
QImage Composite(const QImage &background, const QImage &colour, const QImage &mask, QPoint at)
{
    QImage out = background.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y) {
        const int ty = at.y() + y;
        if (ty < 0 || ty >= out.height())
            continue;
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(ty));
        for (int x = 0; x < colour.width(); ++x) {
            const int tx = at.x() + x;
            if (tx < 0 || tx >= out.width())
                continue;
            // A white mask keeps the screen and the black colour adds nothing. Under a black mask,
            // background 0x336699 becomes 0, and colour 0xc80a0a then shows unchanged.
            line[tx] = 0xff000000u | (line[tx] & mask.pixel(x, y)) | colour.pixel(x, y);
        }
    }
    return out;
}

} // namespace spritegen
