#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace amorella {

// The maker's web address (no trailing slash) and e-mail address, set when building.
QString SiteAddress();
QString ContactAddress();

inline constexpr int16_t ProgramVersion = 10001;

// Opens the maker's web site, followed by page, in the user's browser: through the
// desktop session when it answers, otherwise through the browser of WIN.INI or the
// desktop's default application for web pages, after asking. Failures end in a message
// that gives the address. owner, when given, is the window the desktop's request names.
// A call made while one is under way (from the events it lets run) does nothing.
void OpenWebSite(QWidget *owner = nullptr, const QString &page = QString());

// The About box: name, version, notice and addresses, with "&OK" and "&Visit site".
void ShowAboutBox(QWidget *owner = nullptr);

// 10001 as "1.00.01".
QString VersionText(int16_t version);

} // namespace amorella
