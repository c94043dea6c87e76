#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// The desktop services the web link stands on.
namespace amorella {

// Asks the running desktop session (org.freedesktop.portal.OpenURI on the session bus) to
// open uri. True when it answered; no bus, no portal, an error or no answer within
// timeoutMs give false. Events are processed while waiting, under the busy pointer.
bool PortalOpenUri(const QString &uri, QWidget *parent, int timeoutMs = 5000);

// Creates a unique file "z????.HTM" exclusively in the temporary folder, holding the line
// "temp file"; returns its path, or an empty text on failure.
QString CreateProbeFile();

// The command of the desktop's default application for the file's type (see
// DefaultApplicationCommand); empty when the file does not exist or nothing is associated.
QStringList FindExecutable(const QString &file);

// Starts command detached with target in place of its URL or file field code (appended
// when it has none); never through a shell. False when the program could not be started.
bool StartBrowser(const QStringList &command, const QString &target);

} // namespace amorella
