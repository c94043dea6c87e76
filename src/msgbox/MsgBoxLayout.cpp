/*
 * Measures and wraps text for the message box, with widths in twips and line breaks like those of
 * an edit control. WrapText splits the text into paragraphs and WrapParagraph fills lines from
 * each. Blanks at a break are kept in the line but left out of its width by LineWidthTwips, so
 * they never push a word to the next line.
 */
#include "msgbox/MsgBoxLayout.h"

namespace amorella {

QFont MsgBoxFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    // The check keeps repeated calls from adding the same substitute again.
    if (!QFont::substitutes(family).contains(QStringLiteral("Liberation Sans")))
        QFont::insertSubstitution(family, QStringLiteral("Liberation Sans"));
    QFont font(family);
    font.setPointSizeF(8.25);
    return font;
}

int TextWidthTwips(const QFontMetrics &metrics, const QString &text)
{
    return metrics.horizontalAdvance(text) * TwipsPerPixel;
}

int TextHeightTwips(const QFontMetrics &metrics)
{
    return metrics.height() * TwipsPerPixel;
}

int LineWidthTwips(const QFontMetrics &metrics, const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1] == QLatin1Char(' '))
        --end;
    return TextWidthTwips(metrics, line.left(end));
}

namespace {

void WrapParagraph(const QString &text, const QFontMetrics &metrics, int widthTwips,
                   QStringList &lines)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    // A do loop, so that an empty paragraph still gives one empty line.
    do {
        // Take whole words with their trailing blanks while the words still fit.
        qsizetype end = start;
        qsizetype scan = start;
        while (scan < size) {
            qsizetype wordEnd = scan;
            while (wordEnd < size && text[wordEnd] != QLatin1Char(' '))
                ++wordEnd;
            // The line already holds a word and this one would overflow it: stop at end, so the
            // word opens the next line.
            if (end > start &&
                LineWidthTwips(metrics, text.mid(start, wordEnd - start)) > widthTwips)
                break;
            if (end == start &&
                LineWidthTwips(metrics, text.mid(start, wordEnd - start)) > widthTwips) {
                // The first word alone is too wide: cut it, keeping at least one character.
                qsizetype cut = scan + 1;
                // Tries one more character each time. If four characters fit and five do not, cut
                // stops at start + 4.
                while (cut < wordEnd &&
                       TextWidthTwips(metrics, text.mid(start, cut + 1 - start)) <= widthTwips)
                    ++cut;
                end = cut;
                break;
            }
            // The blanks after a word go with it, so the next line starts at a word: "one two"
            // breaks into "one " and "two".
            while (wordEnd < size && text[wordEnd] == QLatin1Char(' '))
                ++wordEnd;
            end = wordEnd;
            scan = wordEnd;
        }
        lines << text.mid(start, end - start);
        start = end;
    } while (start < size);
}

} // namespace

QStringList WrapText(const QString &text, const QFontMetrics &metrics, int widthTwips)
{
    QString plain = text;
    // Must come before the lone CR is replaced, or a CR LF would count as two breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &paragraph : plain.split(QLatin1Char('\n')))
        WrapParagraph(paragraph, metrics, widthTwips, lines);
    return lines;
}

} // namespace amorella
