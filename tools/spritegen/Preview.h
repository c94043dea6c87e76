#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace spritegen {

// The pictures as read back from the written bitmaps, by index.
struct PictureFiles
{
    std::vector<QImage> colour;
    std::vector<QImage> mask;
};

// Every picture over a desktop-like background: colour on black, mask, and the result.
QImage ContactSheet(const PictureFiles &files);

// Large nearest-neighbour views to judge the artwork by: each picture, the animations
// side by side, and scene-like arrangements. Returns false and sets *error on failure.
bool WritePreviews(const PictureFiles &files, const QString &dir, QString *error);

} // namespace spritegen
