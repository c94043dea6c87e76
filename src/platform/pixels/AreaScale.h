#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace amorella {

// The area of a picture scaled from one size to another that the given area of the
// first one touches, rounded outwards.
QRect ScaledArea(const QRect &area, QSize from, QSize to);

// Fills area of to (Format_RGB32) from the whole of from scaled to to's size: each
// pixel the average of the pixels of from that it covers, so a picture drawn for a
// larger screen keeps its thin lines when shown small.
void ScaleArea(const QImage &from, QImage &to, const QRect &area);

} // namespace amorella
