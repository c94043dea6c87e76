#pragma once

#include <QLoggingCategory>

namespace amorella {

// What went wrong on the way that the user does not see (a grab refused, an X request
// failed, a setting not written, the browser not reached). Silent unless turned on:
// QT_LOGGING_RULES="amorella.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAmorella)

} // namespace amorella
