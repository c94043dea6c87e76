#pragma once

#include <QByteArray>
#include <QString>

namespace spritegen {

// Reads an SVG file and draws into it the parts it takes from other files, since QtSvg
// does not follow a <use> into another file. Each <use> whose href names a file
// ("parts/cupid.svg#head") becomes a <g> with the use's attributes, its transform
// followed by its x/y offset, around a copy of the element. What a copied element refers
// to comes along too: uses are drawn in the same way, url(#...) paints and gradient
// hrefs are copied into <defs> under fresh ids. A reference is relative to the file that
// makes it and must stay inside the folder of the file drawn. Returns the document for
// QSvgRenderer, or nothing with *error set: unreadable files, unknown ids, cycles.
QByteArray IncludeParts(const QString &svgPath, QString *error);

} // namespace spritegen
