#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace amorella {

// The built-in pictures: colour pictures on black with a mask each (black where the
// sprite covers, white where the screen shows through), every one facing left.
inline constexpr int kPictureCount = 17;

// The embedded bitmap as QImage::Format_RGB32 (0xffRRGGBB); a null image for an index
// outside 0..kPictureCount-1.
QImage LoadPicture(int index);
QImage LoadMask(int index);

// Resource paths of the embedded files; empty for an index the set does not have.
QString PictureResource(int index);
QString MaskResource(int index);

// The program icon: the 32x32 heart on black, RGB32.
QImage ProgramIcon();
// The heart at 16, 32, 48, 64, 128 and 256 pixels, with transparency, for window
// decorations and a desktop icon.
QIcon ProgramIconSet();

} // namespace amorella
