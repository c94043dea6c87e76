#pragma once

#include <QImage>
#include <QString>

namespace amorella {

// The built-in pictures: colour pictures on black with a mask each (black where the
// sprite covers, white where the screen shows through), every one facing left.
inline constexpr int kPictureCount = 17;

// The embedded bitmap as QImage::Format_RGB32 (0xffRRGGBB); a null image for an index
// outside 0..kPictureCount-1 or a scale outside 1..LargestSceneScale. At scale s the
// picture is s times as wide and high, drawn from the same artwork with a palette of its
// own.
QImage LoadPicture(int index, int scale = 1);
QImage LoadMask(int index, int scale = 1);
// The same as the files hold them, a byte of palette index a pixel
// (QImage::Format_Indexed8): a quarter of the memory, for a set kept while the run lasts.
QImage LoadStoredPicture(int index, int scale = 1);
QImage LoadStoredMask(int index, int scale = 1);

// Resource paths of the embedded files; empty for an index or scale the set does not have.
QString PictureResource(int index, int scale = 1);
QString MaskResource(int index, int scale = 1);

// The program icon: the 32x32 heart on black, RGB32.
QImage ProgramIcon();

} // namespace amorella
