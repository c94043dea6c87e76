#pragma once

#include <string>
#include <vector>

namespace amorella {

// What a command line asks that needs no display: the usage text or the version.
enum class InfoRequest { None, Help, Version };

// "--help" or "-h", and "--version", wherever they stand; the first one counts. A line
// that asks for the saver ("/s") asks for nothing else.
InfoRequest FindInfoRequest(const std::vector<std::string> &args);

// The text "--help" prints.
std::string UsageText();

} // namespace amorella
