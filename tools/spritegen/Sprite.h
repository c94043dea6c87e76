#pragma once

#include "Bmp.h"

#include <QImage>
#include <QPoint>
#include <QString>

namespace spritegen {

// A colour picture and its mask, both as palette indexes.
struct Sprite
{
    IndexedImage colour; // 16 entries, entry 0 black; black wherever the mask is white
    IndexedImage mask;   // black where the sprite covers, white where the screen shows
};

// Renders the SVG, with the parts it takes from other files (see Include.h), drawn at
// exactly width x height, into a bitmap scale times that size: a larger scale draws the
// artwork anew, finer, rather than enlarging its pixels. Pixels at least half opaque
// belong to the sprite; the colour picture gets its own palette of black plus up to 15
// colours, and black is kept only for pixels that are drawn (nearly) black. maskBits is 1
// or 4. Returns a null-sized sprite and sets *error when the file is unusable.
Sprite MakeSprite(const QString &svgPath, int width, int height, int maskBits, QString *error,
                  int scale = 1);

// The SVG rendered with smooth edges and real transparency, scaled to size x size.
QImage RenderIcon(const QString &svgPath, int size, QString *error);

// What a screen shows with the sprite drawn at (0,0) over the background: the mask
// ANDed in, then the colour ORed in, as the program's blits do.
QImage Composite(const QImage &background, const QImage &colour, const QImage &mask, QPoint at);

} // namespace spritegen
