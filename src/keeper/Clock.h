#pragma once

#include <cstdint>
#include <ctime>

namespace amorella::keeper {

// Milliseconds of a steady clock, for the keeper's own timers.
inline int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace amorella::keeper
