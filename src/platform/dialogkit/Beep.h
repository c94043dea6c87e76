#pragma once

namespace amorella {

// The system beep.
void Beep();

} // namespace amorella
