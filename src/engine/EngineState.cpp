#include "engine/EngineState.h"

#include "shell/SharedState.h"

#include <algorithm>

namespace amorella {

namespace {
EngineState state;
// The set is probed up to here; the built-in one ends at 17.
constexpr int PictureProbeEnd = 21;
} // namespace

EngineState &Engine()
{
    return state;
}

void ResetEngine()
{
    state = EngineState{};
}

void LoadBitmapHolder(const PictureSource &source)
{
    state.picPicture.clear();
    state.picMask.clear();
    int largestWidth = 0, largestHeight = 0;
    for (int i = 0; i < PictureProbeEnd; ++i) {
        QImage picture = source ? source(i, false) : QImage();
        QImage mask = source ? source(i, true) : QImage();
        largestWidth = std::max(largestWidth, picture.width());
        largestHeight = std::max(largestHeight, picture.height());
        state.picPicture.emplace_back(picture.isNull() ? Surface() : Surface(std::move(picture)));
        state.picMask.emplace_back(mask.isNull() ? Surface() : Surface(std::move(mask)));
    }
    // A strip kept for a larger child starts before the screen's left or top edge when
    // the flight stops near it; its far end, still on the screen, then lies past a
    // screen-sized surface and would show stale pixels. A picture's size is room enough.
    state.picSaveBackground.resize(Shared().ScreenWidth + largestWidth,
                                   Shared().ScreenHeight + largestHeight);
}

} // namespace amorella
