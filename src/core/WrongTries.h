#pragma once

#include <chrono>

namespace amorella {

// How long the prompt takes no new try after the given number of wrong passwords in a
// row: each guess costs time, more so as they go on. The lock keeps the count over every
// prompt of the run, so that closing the prompt does not cut a pause short.
constexpr std::chrono::milliseconds PauseAfterWrongTry(int wrongInARow)
{
    using std::chrono::milliseconds;
    if (wrongInARow <= 0)
        return milliseconds(0);
    if (wrongInARow < 3)
        return milliseconds(1000);
    if (wrongInARow < 5)
        return milliseconds(2000);
    return milliseconds(5000);
}

// What the prompt writes to the keeper for each wrong password.
inline constexpr char WrongTryReport = 'w';

} // namespace amorella
