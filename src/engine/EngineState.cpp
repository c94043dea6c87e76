#include "engine/EngineState.h"

#include "shell/SharedState.h"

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
    for (int i = 0; i < PictureProbeEnd; ++i) {
        QImage picture = source ? source(i, false) : QImage();
        QImage mask = source ? source(i, true) : QImage();
        state.picPicture.emplace_back(picture.isNull() ? Surface() : Surface(std::move(picture)));
        state.picMask.emplace_back(mask.isNull() ? Surface() : Surface(std::move(mask)));
    }
    state.picSaveBackground.resize(Shared().ScreenWidth, Shared().ScreenHeight);
}

} // namespace amorella
