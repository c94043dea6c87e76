#pragma once

namespace amorella {

// The configuration window, shown modally; returns when it has closed.
void ShowOptionsDialog();

} // namespace amorella
