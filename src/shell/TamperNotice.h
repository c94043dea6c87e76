#pragma once

#include <string>

namespace amorella {

// Shows the tamper message modally, titled with the application title; the two
// characters \n in it are line breaks. Does nothing without a running application.
// The settings lie below the message box and cannot name it: the program's start
// registers this as their notice (SetDefaultTamperNotice).
void ShowTamperNotice(const std::string &message);

} // namespace amorella
