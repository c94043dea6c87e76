#pragma once

#include <QIcon>

namespace amorella {

// The heart at 16, 32, 48, 64, 128 and 256 pixels, with transparency, for window
// decorations and a desktop icon.
QIcon ProgramIconSet();

} // namespace amorella
