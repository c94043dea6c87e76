#pragma once

#include <string>

namespace amorella {

// Shows the tamper message modally, titled with the application title; the two
// characters \n in it are line breaks. Does nothing without a running application.
void ShowTamperNotice(const std::string &message);

} // namespace amorella
