#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace amorella {

// The number a text spells, read the way the settings reader reads it: leading blanks
// skipped, an optional sign, digits with an optional decimal point and exponent; reading
// stops at the first character that cannot continue the number. No number gives 0.
// "1.5" gives 1.5, "  7x" gives 7, "abc" gives 0.
double ReadNumber(std::string_view text);

// Whether the whole text (blanks around it allowed) is one number: "1.5", " 42 ", "-3",
// "1e3" are; "", "abc", "5x", "1.2.3" are not.
bool IsNumber(std::string_view text);

// [v]: the nearest integer, a half going to the even neighbour, into 16 bits (values
// beyond the range saturate). 2.5 gives 2, 3.5 gives 4, 100.4 gives 100.
int16_t RoundToInt16(double v);

// Int(v): the largest integer not above v, into 32 bits (saturating).
int32_t Int(double v);

} // namespace amorella
