#pragma once

#include <QRgb>
#include <vector>

namespace spritegen {

// Up to `count` colours that stand for the given pixels: median cut over the distinct
// colours weighted by how often they occur, then a few rounds of k-means. When the
// pixels have no more than `count` distinct colours, those are the answer.
std::vector<QRgb> ChoosePalette(const std::vector<QRgb> &pixels, int count);

// As above, but the artwork's own flat colours (`flat`, most used first) are kept exactly
// while they fit, so that the frames of one animation get the same colours; the slots
// left over go to the pixels that none of them matches well, such as gradients.
std::vector<QRgb> ChoosePalette(const std::vector<QRgb> &pixels, const std::vector<QRgb> &flat,
                                int count);

// Index of the palette entry nearest to c, searching from `first` on.
int NearestColour(const std::vector<QRgb> &palette, QRgb c, int first = 0);

} // namespace spritegen
