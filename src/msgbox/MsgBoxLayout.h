#pragma once

#include "platform/dialogkit/Twips.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace amorella {

// The dialogs' font, "MS Sans Serif" 8.25 pt, drawn with the metric-compatible
// Liberation Sans so that the layout gives the same numbers everywhere.
QFont MsgBoxFont();

// Text width and height in twips, in the given font.
int TextWidthTwips(const QFontMetrics &metrics, const QString &text);
int TextHeightTwips(const QFontMetrics &metrics);

// Breaks the text into lines as a multi-line edit control of the given width does: at CR
// LF (or a lone CR or LF), and after the blanks that end the last word that still fits.
// A word wider than the whole line is cut where it overflows. The blanks at a break stay
// at the end of their line. An empty text is one empty line.
QStringList WrapText(const QString &text, const QFontMetrics &metrics, int widthTwips);

// Width of a line as shown: trailing blanks do not count.
int LineWidthTwips(const QFontMetrics &metrics, const QString &line);

} // namespace amorella
