#pragma once

#include <functional>

namespace amorella {

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal from the event loop (the
// handler itself only writes a byte to a pipe), so that ending can flush X and put
// things back. Call again to change the call; an empty one restores the default.
void HandleEndSignals(std::function<void(int signal)> onSignal);

} // namespace amorella
