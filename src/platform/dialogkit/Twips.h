#pragma once

#include "platform/x11/ScreenMetrics.h"

#include <QRect>
#include <QtGlobal>

namespace amorella {

// The dialogs are laid out in twips, as they were designed.

// The frame around a dialog's client area: border on both sides, plus the caption.
inline constexpr int FrameWidthTwips = 120;
inline constexpr int FrameHeightTwips = 435;

inline int TwipsToPixels(double twips)
{
    return qRound(twips / TwipsPerPixel);
}

inline QRect TwipsRect(double left, double top, double width, double height)
{
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

} // namespace amorella
