#pragma once

#include <QString>
#include <QStringList>

namespace amorella {

// The command of the desktop's default application for a MIME type, as GIO finds it by
// the XDG rules (desktop-specific lists, removed associations, the cache), split into its
// arguments with the field codes still in it. Empty when nothing is associated or the
// application runs in a terminal (Terminal=true), and also when one of the files that
// decide it is not a regular file of sensible size: GIO would wait on a FIFO for good and
// read a device without end.
QStringList DefaultApplicationCommand(const QString &mimeType);

} // namespace amorella
