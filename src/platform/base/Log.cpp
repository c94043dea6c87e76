/*
 * Defines the logging category, with warnings and worse enabled by default.
 */
#include "platform/base/Log.h"

namespace amorella {

Q_LOGGING_CATEGORY(lcAmorella, "amorella", QtWarningMsg)

} // namespace amorella
